#pragma once
// The unpacked fields of one 30-byte encoded frame.

#include <array>
#include <cstdint>

#include "codec/CodecConstants.h"

namespace nativeaudio::codec {

struct FrameParams {
    std::array<std::int32_t, ReflectionGroups> reflGroups{};      // 20 reflection indices in 9 mixed-radix groups
    std::array<std::int32_t, SubframesPerFrame> lagCode{};        // pitch lag minus 40
    std::array<std::int32_t, SubframesPerFrame> pitchGainCode{};  // 6-bit signed pitch gain index
    std::array<std::int32_t, SubframesPerFrame> pulseCode{};      // phase + 8 * base-3 amplitudes
    std::array<std::int32_t, SubframesPerFrame> fixedGainCode{};  // absolute (k = 0) or ratio (k > 0) index

    bool operator==(const FrameParams&) const = default;
};

// A predictor of one subframe: prediction of s[n] is sum a[j] * s[n-1-j].
using LpcSet = std::array<double, LpcOrder>;
using LpcSets = std::array<LpcSet, SubframesPerFrame>;

// One 40-sample subframe of a signal.
using Subframe = std::array<double, SubframeSamples>;

}  // namespace nativeaudio::codec
