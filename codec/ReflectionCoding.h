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

// Grid level chosen for coefficient j inside its window.
std::int32_t quantiseReflectionLevel(int j, double c);

// Grid level named by a received index; the one level past the grid counts as the last.
std::int32_t receivedReflectionLevel(int j, std::int32_t index);

// Grid levels of the 20 coefficients of one set; their log-area ratios are those of the levels.
using LarLevels = std::array<std::int32_t, LpcOrder>;

// Predictors of the six subframes, interpolated on log-area ratios from `older` to `newer`.
LpcSets interpolateLpcSets(const LarLevels& newer, const LarLevels& older);

// Encoder side: quantises the frame's predictor, returns the groups to send (those found in
// the previous call) and the six predictors, and advances the three state arrays.
struct ReflectionEncoderState {
    LarLevels& prevLarLevel;
    LarLevels& prevPrevLarLevel;
    ReflIndices& pendingReflIndex;
};
ReflGroups quantiseReflection(const LpcSet& predictor, ReflectionEncoderState state, LpcSets& sets);

// Decoder side: the six predictors of a received frame; advances the current and previous levels.
LpcSets decodeReflection(const ReflGroups& groups, LarLevels& curLarLevel, LarLevels& decPrevLarLevel);

// interpolateLpcSets in stages, so that a caller can spread the work between other work:
// the levels of a received frame, then each set's coefficients, then a few orders of the
// step-up recursion at a time, then the predictors. The result is that of interpolateLpcSets.
struct StagedLpcSets {
    static constexpr int Lanes = 8;  // one set per lane; lanes 6 and 7 stay zero
    LarLevels newer{};
    LarLevels older{};
    alignas(32) double reflection[LpcOrder][Lanes] = {};  // [order][set]
    alignas(32) double lpc[LpcOrder][Lanes] = {};         // [coefficient][set]
};

// Encoder side: quantiseReflection up to the interpolation, which the stages below finish;
// the levels to interpolate between become `newer` and `older` of `staged`.
ReflGroups quantiseLarLevels(const LpcSet& predictor, ReflectionEncoderState state, StagedLpcSets& staged);
// Takes a received frame's levels as `newer` and the previous frame's as `older`, and
// advances the two.
void receiveLarLevels(const ReflGroups& groups, LarLevels& curLarLevel, LarLevels& decPrevLarLevel,
                      StagedLpcSets& staged);
// The interpolated reflection coefficients of set s.
void interpolateReflectionSet(StagedLpcSets& staged, int s);
// Orders first..last-1 of the step-up recursion of all six sets.
void stepUpOrders(StagedLpcSets& staged, int first, int last);
LpcSets stagedLpcSetsResult(const StagedLpcSets& staged);

}  // namespace nativeaudio::codec
