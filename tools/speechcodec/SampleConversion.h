#pragma once
// Sample-level conversions between the forms audio takes on the way in and out.

#include <cstddef>
#include <cstdint>

namespace nativeaudio::tools {

// A sample normalised to [-1, 1) as 16-bit PCM: scaled by 32768, rounded to nearest and
// clipped to the 16-bit range. NaN becomes 0.
std::int16_t toPcm16(float normalised);

// Averages the channels of each interleaved frame into one mono sample.
void mixToMono(const float* interleaved, std::size_t frames, int channels, float* mono);

// 16-bit signed little-endian bytes <-> samples, independent of the host byte order.
void unpackLittleEndian16(const std::uint8_t* bytes, std::size_t samples, std::int16_t* out);
void packLittleEndian16(const std::int16_t* samples, std::size_t count, std::uint8_t* bytes);

}  // namespace nativeaudio::tools
