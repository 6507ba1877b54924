#pragma once

#include <cstdint>

namespace nativeaudio::platform {

inline constexpr std::uint16_t PcmFormatTag = 1;

// Description of a linear PCM sound format.
struct WaveFormat {
    std::uint16_t formatTag = PcmFormatTag;
    std::uint16_t channels = 0;
    std::uint32_t samplesPerSecond = 0;
    std::uint32_t averageBytesPerSecond = 0;
    std::uint16_t blockAlign = 0;
    std::uint16_t bitsPerSample = 0;

    friend bool operator==(const WaveFormat&, const WaveFormat&) = default;
};

inline constexpr std::uint32_t SpeechSampleRate = 16000;
inline constexpr std::uint16_t SpeechBitsPerSample = 16;
inline constexpr std::uint16_t SpeechChannels = 1;
inline constexpr std::uint16_t SpeechBytesPerSample = SpeechBitsPerSample / 8;
inline constexpr std::uint32_t SpeechBytesPerSecond = SpeechSampleRate * SpeechBytesPerSample;

inline constexpr std::uint32_t MillisecondsPerSecond = 1000;

// Bytes of speech-format sound lasting `ms` milliseconds.
constexpr std::uint32_t speechBytesForMs(std::uint32_t ms) {
    return static_cast<std::uint32_t>(std::uint64_t{ms} * SpeechBytesPerSecond / MillisecondsPerSecond);
}

// The only format the devices open: 16 kHz, 16-bit signed little-endian, mono.
inline constexpr WaveFormat SpeechFormat{PcmFormatTag,         SpeechChannels,       SpeechSampleRate,
                                         SpeechBytesPerSecond, SpeechBytesPerSample, SpeechBitsPerSample};

}  // namespace nativeaudio::platform
