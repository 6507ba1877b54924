#pragma once
// Conversion of decoded values to 16-bit PCM.

#include <cmath>
#include <cstdint>

#include "codec/CodecConstants.h"

namespace nativeaudio::codec {

// Clips to +-32767 and truncates toward zero; a value that is not a number becomes 0
// (converting it would be undefined).
// Written without branches so that a run of samples converts in vector instructions.
inline std::int16_t toPcmSample(double y) {
    y = y == y ? y : 0.0;
    y = y > PcmLimit ? PcmLimit : y;
    y = y < -PcmLimit ? -PcmLimit : y;
    return static_cast<std::int16_t>(static_cast<std::int32_t>(y));
}

}  // namespace nativeaudio::codec
