#pragma once
// The codec's format as the tool uses it, taken from the library's public header.

#include <cstddef>

#include "speechcodec/speechcodec.h"

namespace nativeaudio::tools::codec {

inline constexpr int SampleRateHz = SPEECHCODEC_SAMPLE_RATE;
inline constexpr int FrameSamples = SPEECHCODEC_FRAME_SAMPLES;
inline constexpr std::size_t FrameBytes = SPEECHCODEC_FRAME_BYTES;
inline constexpr std::size_t DelaySamples = SPEECHCODEC_DELAY_SAMPLES;

}  // namespace nativeaudio::tools::codec
