#pragma once
// What a user of the codec sees of its format: the sample rate, the frame sizes and the delay.

#include <cstddef>

namespace nativeaudio::codec {

// 240 samples (15 ms at 16 kHz, 16-bit mono) per 30-byte frame.
inline constexpr int SampleRateHz = 16000;
inline constexpr int FrameSamples = 240;
inline constexpr std::size_t FrameBytes = 30;

// The frame written by encoding call n codes the samples of call n - 2: decoded speech
// runs this many samples behind the encoder's input.
inline constexpr int DelaySamples = 2 * FrameSamples;

}  // namespace nativeaudio::codec
