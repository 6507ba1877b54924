#pragma once
// The codec's 40-sample filters. Every sum adds its terms in a fixed order so that the
// encoder, the decoder and any other faithful implementation agree to the last bit.

#include <array>

#include "codec/CodecConstants.h"
#include "codec/FrameParams.h"

namespace nativeaudio::codec {

using FilterMemory = std::array<double, LpcOrder>;  // newest sample first

// Residual of x through A(z) = 1 - sum a[j] z^-(j+1); mem holds the last 20 inputs.
Subframe inverseFilter(const double* x, const LpcSet& a, FilterMemory& mem);

// aw[j] = a[j] * 0.8^(j+1): the coefficients of A(z/0.8).
LpcSet weightCoefficients(const LpcSet& a);

// All-pole filter: y[n] = in[n] + c[0]*y[n-1] + ... + c[19]*y[n-20], left to right;
// mem holds the last 20 outputs and is advanced.
Subframe allPoleFilter(const Subframe& in, const LpcSet& c, FilterMemory& mem);

// One output of that filter: `newest` is y[n-1], kept in a register by the caller, and
// past[-j] is y[n-1-j] for j = 1..19.
inline double allPoleOutput(double in, const LpcSet& c, double newest, const double* past) {
    double y = in + c[0] * newest;
    for (int j = 1; j < LpcOrder; ++j) {
        y = y + c[j] * past[-j];
    }
    return y;
}

// allPoleFilter for its memory alone, calling between() after every `SamplesPerStep` samples:
// the recursion leaves most of the processor idle, and a caller can place independent work
// there. The newest output stays in a register, as in allPoleFilter.
template <int SamplesPerStep, typename Between>
void advanceAllPoleMemory(const Subframe& in, const LpcSet& c, FilterMemory& mem, Between&& between) {
    static_assert(SubframeSamples % SamplesPerStep == 0);
    std::array<double, LpcOrder + SubframeSamples> trace;  // past outputs, oldest first, then the new ones
    for (int j = 0; j < LpcOrder; ++j) {
        trace[LpcOrder - 1 - j] = mem[j];
    }
    double newest = mem[0];
    for (int n0 = 0; n0 < SubframeSamples; n0 += SamplesPerStep) {
        for (int n = n0; n < n0 + SamplesPerStep; ++n) {
            const double y = allPoleOutput(in[n], c, newest, &trace[LpcOrder - 1 + n]);
            trace[LpcOrder + n] = y;
            newest = y;
        }
        between();
    }
    for (int j = 0; j < LpcOrder; ++j) {
        mem[j] = trace[LpcOrder + SubframeSamples - 1 - j];
    }
}

// Three signals through the same all-pole filter at once; each result is that of
// allPoleFilter. Interleaving the three recursions lets them overlap in the processor.
struct FilterLane {
    const Subframe* in;
    FilterMemory* mem;
    Subframe* out;
};
void allPoleFilter3(const LpcSet& c, FilterLane a, FilterLane b, FilterLane d);

// d[k] = sum over n = 39 down to k of s[n] * h[n-k].
Subframe backwardFilter(const Subframe& s, const Subframe& h);

// y[n] = sum over m = 0..n of h[n-m] * v[m], m ascending.
Subframe convolve(const Subframe& h, const double* v);

}  // namespace nativeaudio::codec
