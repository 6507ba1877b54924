/*
 * Per-sample helpers the readers and writers share: float to 16-bit with clipping, channel
 * averaging, and byte-order-independent 16-bit packing.
 */
#include "tools/speechcodec/SampleConversion.h"

#include <cmath>

namespace nativeaudio::tools {

std::int16_t toPcm16(float normalised) {
    if (std::isnan(normalised))
        return 0;
    // Example: 0.5 gives 16384; 1.0 gives 32768, which is clipped to 32767.
    const float scaled = normalised * 32768.0f;
    if (scaled >= 32767.0f)
        return 32767;
    if (scaled <= -32768.0f)
        return -32768;
    // lrint uses the current rounding mode, by default round-half-to-even, so 0.5 / 32768 gives 0.
    return static_cast<std::int16_t>(std::lrint(scaled));
}

void mixToMono(const float* interleaved, std::size_t frames, int channels, float* mono) {
    const auto width = static_cast<std::size_t>(channels);
    for (std::size_t i = 0; i < frames; ++i) {
        const float* frame = interleaved + i * width;
        float sum = 0.0f;
        for (std::size_t c = 0; c < width; ++c)
            sum += frame[c];
        // Example: a stereo frame of 0.6 and 0.2 becomes 0.4.
        mono[i] = sum / static_cast<float>(channels);
    }
}

void unpackLittleEndian16(const std::uint8_t* bytes, std::size_t samples, std::int16_t* out) {
    for (std::size_t i = 0; i < samples; ++i) {
        // Low byte first: 0x34 then 0x12 gives 0x1234.
        const auto bits = static_cast<std::uint16_t>(bytes[2 * i] | (bytes[2 * i + 1] << 8));
        out[i] = static_cast<std::int16_t>(bits);
    }
}

void packLittleEndian16(const std::int16_t* samples, std::size_t count, std::uint8_t* bytes) {
    for (std::size_t i = 0; i < count; ++i) {
        // The unsigned view holds the two's-complement bits: -1 becomes 0xFFFF and is written as
        // 0xFF, 0xFF.
        const auto bits = static_cast<std::uint16_t>(samples[i]);
        bytes[2 * i] = static_cast<std::uint8_t>(bits & 0xFF);
        bytes[2 * i + 1] = static_cast<std::uint8_t>(bits >> 8);
    }
}

}  // namespace nativeaudio::tools
