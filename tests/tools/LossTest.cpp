// decode with lost frames: the frames named or drawn are concealed exactly as the codec's
// concealFrame does at those places, the others decoded; a seed repeats its losses; a list
// that cannot be read fails the run and leaves no output.

#include <gtest/gtest.h>

#include <set>
#include <string>
#include <vector>

#include "AudioFixtures.h"
#include "ScratchDirectory.h"
#include "ToolProcess.h"
#include "codec/SpeechCodec.h"

namespace nativeaudio::tools::testing {
namespace {

constexpr std::size_t FrameSamples = codec::FrameSamples;
constexpr std::size_t FrameBytes = codec::FrameBytes;

// A vowel-like signal: a 180 Hz tone with its harmonics, encoded by the tool.
std::string encodedSpeech(const ScratchDirectory& dir) {
    Samples pcm = toneBurst(60 * FrameSamples, 0, 60 * FrameSamples, 180.0, 5000.0);
    const Samples third = toneBurst(pcm.size(), 0, pcm.size(), 540.0, 2500.0);
    for (std::size_t n = 0; n < pcm.size(); ++n)
        pcm[n] = static_cast<std::int16_t>(pcm[n] + third[n]);
    writeRawPcm(dir / "in.raw", pcm);
    const ToolRun run = runSpeechcodec(dir.path(), {"encode", "--raw", "in.raw", "in.enc"});
    EXPECT_EQ(run.exitCode, 0) << run.err;
    return readBytes(dir / "in.enc");
}

Samples decodeWith(const ScratchDirectory& dir, std::vector<std::string> options) {
    std::vector<std::string> args{"decode", "--raw", "--keep-delay"};
    args.insert(args.end(), options.begin(), options.end());
    args.insert(args.end(), {"in.enc", "out.raw"});
    const ToolRun run = runSpeechcodec(dir.path(), args);
    EXPECT_EQ(run.exitCode, 0) << run.err;
    return rawPcmFromBytes(readBytes(dir / "out.raw"));
}

// The codec's own decoding of `frames` with the listed frames concealed.
Samples concealedReference(const std::string& frames, const std::set<std::size_t>& lost) {
    codec::SpeechCodec decoder;
    Samples pcm(frames.size() / FrameBytes * FrameSamples);
    for (std::size_t i = 0; i < frames.size() / FrameBytes; ++i) {
        if (lost.count(i) > 0) {
            decoder.concealFrame(&pcm[i * FrameSamples]);
        } else {
            decoder.decodeFrame(reinterpret_cast<const std::uint8_t*>(&frames[i * FrameBytes]), &pcm[i * FrameSamples]);
        }
    }
    return pcm;
}

TEST(SpeechcodecLoss, ListedFramesAreConcealedWhereTheyAre) {
    const ScratchDirectory dir;
    const std::string frames = encodedSpeech(dir);
    writeBytes(dir / "lost.txt", "# frames the network lost\n10\n20-22, 40\n 41 # and one more\n");
    const Samples decoded = decodeWith(dir, {"--lost-frames", "lost.txt"});
    EXPECT_EQ(decoded, concealedReference(frames, {10, 20, 21, 22, 40, 41}));
    const Samples whole = decodeWith(dir, {});
    ASSERT_EQ(decoded.size(), whole.size());
    EXPECT_TRUE(std::equal(whole.begin(), whole.begin() + 10 * FrameSamples, decoded.begin()));
    EXPECT_NE(Samples(whole.begin() + 10 * FrameSamples, whole.begin() + 11 * FrameSamples),
              Samples(decoded.begin() + 10 * FrameSamples, decoded.begin() + 11 * FrameSamples));
}

TEST(SpeechcodecLoss, RandomLossesFollowTheSeed) {
    const ScratchDirectory dir;
    encodedSpeech(dir);
    const Samples whole = decodeWith(dir, {});
    EXPECT_EQ(decodeWith(dir, {"--loss", "0"}), whole);
    const Samples seven = decodeWith(dir, {"--loss", "30", "--seed", "7"});
    EXPECT_NE(seven, whole);
    EXPECT_EQ(decodeWith(dir, {"--loss=30", "--seed=7"}), seven);
    EXPECT_NE(decodeWith(dir, {"--loss", "30", "--seed", "8"}), seven);
    // Every frame lost: the decoder never received anything, and stays silent.
    EXPECT_EQ(decodeWith(dir, {"--loss", "100"}), Samples(whole.size(), 0));
}

TEST(SpeechcodecLoss, AnUnreadableListFailsTheRunAndLeavesNoOutput) {
    const ScratchDirectory dir;
    encodedSpeech(dir);
    writeBytes(dir / "bad.txt", "3 4 five\n");
    writeBytes(dir / "backwards.txt", "9-3\n");
    for (const char* list : {"missing.txt", "bad.txt", "backwards.txt"}) {
        const ToolRun run = runSpeechcodec(dir.path(), {"decode", "--lost-frames", list, "in.enc", "out.wav"});
        EXPECT_EQ(run.exitCode, 1) << list;
        EXPECT_NE(run.err.find(list), std::string::npos) << run.err;
        EXPECT_FALSE(std::filesystem::exists(dir / "out.wav")) << list;
    }
}

}  // namespace
}  // namespace nativeaudio::tools::testing
