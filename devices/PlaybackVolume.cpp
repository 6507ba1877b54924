#include "devices/PlaybackVolume.h"

#include <cmath>

namespace nativeaudio {

namespace {

constexpr int GainBits = 15;
constexpr std::int32_t HalfStep = 1 << (GainBits - 1);

}  // namespace

std::int32_t volumeGain(float linear) noexcept {
    if (!(linear < 1.0f)) {
        return FullVolumeGain;  // 1.0 and above, and NaN
    }
    if (!(linear > 0.0f)) {
        return 0;
    }
    return static_cast<std::int32_t>(std::lround(static_cast<double>(linear) * FullVolumeGain));
}

void applyVolumeGain(std::int16_t* samples, std::size_t count, std::int32_t gain) noexcept {
    for (std::size_t i = 0; i < count; ++i) {
        // A gain of at most 1.0 never takes a sample beyond its range; >> floors.
        samples[i] = static_cast<std::int16_t>((samples[i] * gain + HalfStep) >> GainBits);
    }
}

}  // namespace nativeaudio
