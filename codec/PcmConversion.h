#pragma once
// Conversion of decoded values to 16-bit PCM.

#include <cmath>
#include <cstdint>

#include "codec/CodecConstants.h"

namespace nativeaudio::codec {

// Clips to +-32767 and truncates toward zero; a value that is not a number becomes 0
// (converting it would be undefined).
inline std::int16_t toPcmSample(double y) {
    if (std::isnan(y)) {
        return 0;
    }
    if (y > PcmLimit) {
        y = PcmLimit;
    }
    if (y < -PcmLimit) {
        y = -PcmLimit;
    }
    return static_cast<std::int16_t>(y);
}

}  // namespace nativeaudio::codec
