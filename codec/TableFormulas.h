#pragma once
// Formulas of the codec's precomputed tables. Each takes its transcendental function as a
// parameter, so that the table generator can evaluate it exactly while everything else is
// the same double arithmetic the tables are defined by.

#include <cmath>

#include "codec/CodecConstants.h"

namespace nativeaudio::codec {

// Argument of the cosine of the squared Hamming window at sample n.
inline double hammingArgument(int n) {
    return static_cast<double>(n) * HammingStep * HammingTwoPi;
}

// Squared Hamming window of period 400 at sample n, given cos(hammingArgument(n)).
inline double analysisWindowValue(double cosine) {
    const double hamming = HammingOffset - HammingSlope * cosine;
    return hamming * hamming;
}

// Log-area ratio ln((1 - c) / (1 + c)), and 0 for c exactly 0.
template <class Log>
double reflectionToLar(double c, Log logarithm) {
    if (c == 0.0) {
        return 0.0;
    }
    return logarithm((1.0 - c) / (1.0 + c));
}

// (1 - e) / (1 + e) with e = exp(x); 0 when e is 0 or the result is not inside (-1, 1).
template <class Exp>
double larToReflection(double x, Exp exponential) {
    const double e = exponential(x);
    if (e == 0.0) {
        return 0.0;
    }
    const double c = (1.0 - e) / (1.0 + e);
    return std::fabs(c) < 1.0 ? c : 0.0;
}

// Log-area ratio of subframe s interpolated from the frame's (newer) and the previous
// frame's (older) ratios.
inline double interpolatedLar(int s, double newerLar, double olderLar) {
    const double newerWeight = static_cast<double>(s + 1) * InterpolationStep;
    const double olderWeight = static_cast<double>(SubframesPerFrame - 1 - s) * InterpolationStep;
    return newerWeight * newerLar + olderWeight * olderLar;
}

}  // namespace nativeaudio::codec
