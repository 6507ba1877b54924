#pragma once
// What a recording of speech played into the microphone must be, checked the same way by
// the host's tests on every system.

#include <cstddef>
#include <cstdint>
#include <vector>

#include "codec/CodecConstants.h"

namespace nativeaudio::jnihost::testing {

// The encoder's look-ahead: speech at sample n of the input is decoded at n + this.
inline constexpr std::size_t EncoderDelaySamples = 2 * codec::FrameSamples;
// How closely the decoded recording must follow the speech where it lies.
inline constexpr double MatchingCorrelation = 0.9;

std::vector<std::uint8_t> encodeWithFreshCodec(const std::vector<std::int16_t>& pcm);
std::vector<std::int16_t> decodeWithFreshCodec(const std::vector<std::uint8_t>& frames);

// Checks (with gtest) that `frames` are exactly the encoding of silence, `speech`, then
// silence: nothing of the speech lost, changed or moved within the recording.
void expectEncodingOfSpeechInSilence(const std::vector<std::uint8_t>& frames, const std::vector<std::int16_t>& speech);

}  // namespace nativeaudio::jnihost::testing
