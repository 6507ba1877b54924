#pragma once
// Reflection coefficients: conversions to and from the predictor and log-area ratios,
// scalar quantisation on the shared grid, and the six interpolated predictors per frame.

#include <array>

#include "codec/FrameBitstream.h"
#include "codec/FrameParams.h"

namespace nativeaudio::codec {

using Coefficients = std::array<double, LpcOrder>;

// Step-down recursion; an order with |b[m]| >= 1 yields 0.98 and leaves b as it is.
Coefficients lpcToReflection(const LpcSet& predictor);
// Step-up recursion (the inverse of lpcToReflection for stable coefficients).
LpcSet reflectionToLpc(const Coefficients& reflection);

// ln((1 - c) / (1 + c)), and 0 for c exactly 0.
double reflectionToLar(double c);
// (1 - e) / (1 + e) with e = exp(x); 0 when e is 0 or the result is not inside (-1, 1).
double larToReflection(double x);

// Grid level chosen for coefficient j inside its window.
std::int32_t quantiseReflectionLevel(int j, double c);

// Grid level named by a received index; the one level past the grid counts as the last.
std::int32_t receivedReflectionLevel(int j, std::int32_t index);

// Predictors of the six subframes, interpolated on log-area ratios from `older` to `newer`.
LpcSets interpolateLpcSets(const Coefficients& newerLar, const Coefficients& olderLar);

// Encoder side: quantises the frame's predictor, returns the groups to send (those found in
// the previous call) and the six predictors, and advances the three state arrays.
struct ReflectionEncoderState {
    Coefficients& prevLar;
    Coefficients& prevPrevLar;
    ReflIndices& pendingReflIndex;
};
ReflGroups quantiseReflection(const LpcSet& predictor, ReflectionEncoderState state, LpcSets& sets);

// Decoder side: the six predictors of a received frame; advances curLar and decPrevLar.
LpcSets decodeReflection(const ReflGroups& groups, Coefficients& curLar, Coefficients& decPrevLar);

}  // namespace nativeaudio::codec
