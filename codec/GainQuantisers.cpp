/*
 * Maps gains to codes and back by scanning threshold tables; the encoder keeps the level its code
 * names, so it tracks exactly the gain the decoder will rebuild. The fixed gain of subframe 0 is
 * sent as is, and each later one as a ratio of the previous subframe's gain.
 */
#include "codec/GainQuantisers.h"

#include <array>
#include <cmath>

#include "codec/CodecTables.h"

namespace nativeaudio::codec {
namespace {

constexpr std::int32_t PitchCodeMirror = 63;  // 6-bit two's complement: -level[i] is 63 - i

// Smallest index whose threshold is not below the value; the last level past all of them.
template <std::size_t N>
std::int32_t firstLevelAtOrAbove(double value, const std::array<float, N>& thresholds) {
    // Linear scan: a value equal to a threshold takes that threshold's index, the lower of the two
    // levels around it.
    for (std::size_t k = 0; k < N; ++k) {
        if (value <= static_cast<double>(thresholds[k])) {
            return static_cast<std::int32_t>(k);
        }
    }
    // A value above every threshold gets index N, one past the last threshold.
    return static_cast<std::int32_t>(N);
}

}  // namespace

QuantisedGain quantisePitchGain(double g) {
    // Sign and magnitude are coded apart; zero and -0.0 are not below 0.0, so they take the
    // positive side.
    const bool negative = g < 0.0;
    const std::int32_t i = firstLevelAtOrAbove(std::fabs(g), PitchGainThresholds);
    const double level = static_cast<double>(PitchGainLevels[i]);
    // Example: a negative gain at level index 2 gets code 63 - 2 = 61, which decodePitchGain maps
    // back through 63 - 61 = 2 to -level[2].
    return negative ? QuantisedGain{-level, PitchCodeMirror - i} : QuantisedGain{level, i};
}

double decodePitchGain(std::int32_t code) {
    return code < static_cast<std::int32_t>(PitchGainLevels.size())
               ? static_cast<double>(PitchGainLevels[code])
               : -static_cast<double>(PitchGainLevels[PitchCodeMirror - code]);
}

QuantisedGain quantiseFixedGain(double g, int sf, double prevFixedGain) {
    if (sf == 0) {
        const std::int32_t i = firstLevelAtOrAbove(g, FixedGainThresholds);
        return {static_cast<double>(FixedGainLevels[i]), i};
    }
    const double ratio = g / prevFixedGain;
    const std::int32_t i = firstLevelAtOrAbove(ratio, FixedRatioThresholds);
    // Multiplying the ratio level back by prevFixedGain gives the gain the decoder rebuilds from
    // its own previous decoded gain, so the two chains stay equal only while the caller passes the
    // gain returned for the previous subframe.
    return {static_cast<double>(FixedGainRatios[i]) * prevFixedGain, i};
}

double decodeFixedGain(std::int32_t code, int sf, double prevFixedGain) {
    if (sf == 0) {
        // Code 31 lies past the table; it is taken as the largest gain.
        const std::int32_t last = static_cast<std::int32_t>(FixedGainLevels.size()) - 1;
        return static_cast<double>(FixedGainLevels[code < last ? code : last]);
    }
    return static_cast<double>(FixedGainRatios[code]) * prevFixedGain;
}

}  // namespace nativeaudio::codec
