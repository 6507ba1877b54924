#pragma once
// Quantiser tables of the codec. Values are single precision and are widened to
// double where they are used, so encoder and decoder read identical numbers.

#include <array>
#include <cstdint>

#include "codec/CodecConstants.h"

namespace nativeaudio::codec {

// Reflection coefficient grid: level i is chosen when thr[i-1] < c <= thr[i].
extern const std::array<float, ReflectionLevels> ReflectionThresholds;
extern const std::array<float, ReflectionLevels> ReflectionValues;

// Window of grid levels that coefficient j may use: start(j) .. start(j) + len(j) - 1.
extern const std::array<std::int32_t, LpcOrder> ReflectionWindowStart;
extern const std::array<std::int32_t, LpcOrder> ReflectionWindowLength;

// Pitch gain: 31 magnitude thresholds, 32 magnitudes; the sign travels in the code.
extern const std::array<float, 31> PitchGainThresholds;
extern const std::array<float, 32> PitchGainLevels;

// Fixed codebook gain of subframe 0: 30 thresholds, 31 absolute gains.
extern const std::array<float, 30> FixedGainThresholds;
extern const std::array<float, 31> FixedGainLevels;

// Fixed codebook gain of subframes 1..5: 7 thresholds, 8 ratios to the previous gain.
extern const std::array<float, 7> FixedRatioThresholds;
extern const std::array<float, 8> FixedGainRatios;

}  // namespace nativeaudio::codec
