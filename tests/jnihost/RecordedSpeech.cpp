/*
 * Test helpers that encode and decode with a new codec each time, so a result never depends on
 * state left by another stream, and that check a recording by rebuilding the exact encoding it
 * should have. Integer division drops any partial frame at the end of the input: with 2.5 frames
 * of samples, only 2 frames are encoded.
 */
#include "RecordedSpeech.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <memory>

#include "HostTestSupport.h"
#include "codec/SpeechCodec.h"

namespace nativeaudio::jnihost::testing {

std::vector<std::uint8_t> encodeWithFreshCodec(const std::vector<std::int16_t>& pcm) {
    auto codec = std::make_unique<codec::SpeechCodec>();
    std::vector<std::uint8_t> out(pcm.size() / codec::FrameSamples * codec::FrameBytes);
    for (std::size_t i = 0; i < pcm.size() / codec::FrameSamples; ++i) {
        codec->encodeFrame(&pcm[i * codec::FrameSamples], &out[i * codec::FrameBytes]);
    }
    return out;
}

std::vector<std::int16_t> decodeWithFreshCodec(const std::vector<std::uint8_t>& frames) {
    auto codec = std::make_unique<codec::SpeechCodec>();
    std::vector<std::int16_t> out(frames.size() / codec::FrameBytes * codec::FrameSamples);
    for (std::size_t i = 0; i < frames.size() / codec::FrameBytes; ++i) {
        codec->decodeFrame(&frames[i * codec::FrameBytes], &out[i * codec::FrameSamples]);
    }
    return out;
}

void expectEncodingOfSpeechInSilence(const std::vector<std::uint8_t>& frames, const std::vector<std::int16_t>& speech) {
    const Alignment found = align(decodeWithFreshCodec(frames), speech);
    EXPECT_GT(found.correlation, MatchingCorrelation);
    // This guard keeps start from wrapping below zero as an unsigned value; with lag =
    // EncoderDelaySamples + 100, start is 100.
    ASSERT_GE(found.lag, EncoderDelaySamples);
    // heard is silence as long as the decoded recording, with the speech placed where the
    // alignment found it, and re-encoding it with a fresh codec must give the recorded bytes
    // exactly.
    std::vector<std::int16_t> heard(frames.size() / codec::FrameBytes * codec::FrameSamples, 0);
    const std::size_t start = found.lag - EncoderDelaySamples;
    // This stops the copy before it could write past the end of heard, and a failed ASSERT returns
    // from this helper only.
    ASSERT_LE(start + speech.size(), heard.size());
    std::copy(speech.begin(), speech.end(), heard.begin() + static_cast<std::ptrdiff_t>(start));
    EXPECT_EQ(frames, encodeWithFreshCodec(heard)) << "speech begins at sample " << start;
}

}  // namespace nativeaudio::jnihost::testing
