#pragma once
// The 30-byte frame format: seven little-endian 32-bit words and one 16-bit word.

#include <array>
#include <cstdint>

#include "codec/FrameParams.h"

namespace nativeaudio::codec {

using ReflIndices = std::array<std::int32_t, LpcOrder>;
using ReflGroups = std::array<std::int32_t, ReflectionGroups>;

// Writes all 30 bytes. Fields must already lie within their widths.
void packFrame(const FrameParams& params, std::uint8_t* out);

// Reads any 30 bytes; every field comes out within its width.
void unpackFrame(const std::uint8_t* in, FrameParams& params);

// Whether the encoder can write these 30 bytes: every field within the values it codes and
// the spare bits 0. Anything else is a damaged frame.
bool encoderCouldWrite(const std::uint8_t* frame);

// Combines the 20 window indices into the nine mixed-radix groups, and back.
ReflGroups groupReflIndices(const ReflIndices& index);
ReflIndices splitReflGroups(const ReflGroups& groups);

}  // namespace nativeaudio::codec
