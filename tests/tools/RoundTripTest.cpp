// Encode then decode: frame counts, decoded lengths and the alignment of decoded audio
// with the original, for raw and WAV files, with and without the codec delay.

#include <gtest/gtest.h>
#include <sndfile.h>

#include <algorithm>
#include <string>
#include <vector>

#include "AudioFixtures.h"
#include "CaseName.h"
#include "CodecDigest.h"
#include "ScratchDirectory.h"
#include "ToolProcess.h"

namespace nativeaudio::tools::testing {
namespace {

constexpr std::size_t FrameSamples = 240;
constexpr std::size_t FrameBytes = 30;
constexpr std::size_t DelaySamples = 480;

std::size_t wholeFrames(std::size_t samples) {
    return (samples + FrameSamples - 1) / FrameSamples;
}

enum class FileKind { Raw, Wav };

struct RoundTrip {
    std::string encoded;
    Samples decoded;
};

// Encodes samples from a file of the given kind and decodes them back to one.
RoundTrip roundTrip(const ScratchDirectory& dir, const Samples& samples, FileKind kind, bool keepDelay) {
    const bool raw = kind == FileKind::Raw;
    std::vector<std::string> encodeArgs{"encode"};
    std::vector<std::string> decodeArgs{"decode"};
    if (raw) {
        writeRawPcm(dir / "in.pcm", samples);
        encodeArgs.push_back("--raw");
        decodeArgs.push_back("--raw");
    } else {
        writeAudio(dir / "in.pcm", samples, 16000, 1, SF_FORMAT_WAV | SF_FORMAT_PCM_16);
    }
    if (keepDelay)
        decodeArgs.push_back("--keep-delay");
    encodeArgs.insert(encodeArgs.end(), {"in.pcm", "coded.enc"});
    decodeArgs.insert(decodeArgs.end(), {"coded.enc", "out.pcm"});

    const ToolRun encode = runSpeechcodec(dir.path(), encodeArgs);
    EXPECT_EQ(encode.exitCode, 0) << encode.err;
    const ToolRun decode = runSpeechcodec(dir.path(), decodeArgs);
    EXPECT_EQ(decode.exitCode, 0) << decode.err;
    EXPECT_EQ(encode.err + decode.err, "");

    RoundTrip result{readBytes(dir / "coded.enc"), {}};
    if (raw) {
        result.decoded = rawPcmFromBytes(readBytes(dir / "out.pcm"));
    } else {
        const Audio wav = readAudio(dir / "out.pcm");
        EXPECT_EQ(wav.rate, 16000);
        EXPECT_EQ(wav.channels, 1);
        result.decoded = wav.samples;
    }
    return result;
}

struct LengthCase {
    const char* name;
    std::size_t samples;
    FileKind kind;
    bool keepDelay;
};

class RoundTripLength : public ::testing::TestWithParam<LengthCase> {};

TEST_P(RoundTripLength, CodesWholeFramesPlusTwoAndDecodesTheFramesOfTheInput) {
    const LengthCase& c = GetParam();
    const ScratchDirectory dir;
    const RoundTrip result = roundTrip(dir, toneBurst(c.samples, 0, c.samples, 300.0, 6000.0), c.kind, c.keepDelay);

    EXPECT_EQ(result.encoded.size(), (wholeFrames(c.samples) + 2) * FrameBytes);
    EXPECT_EQ(result.decoded.size(), wholeFrames(c.samples) * FrameSamples + (c.keepDelay ? DelaySamples : 0));
}

INSTANTIATE_TEST_SUITE_P(Speechcodec, RoundTripLength,
                         ::testing::Values(LengthCase{"OneSample", 1, FileKind::Raw, false},
                                           LengthCase{"OneSampleShortOfAFrame", 239, FileKind::Raw, false},
                                           LengthCase{"ExactlyOneFrame", 240, FileKind::Raw, false},
                                           LengthCase{"OneSampleIntoTheSecondFrame", 241, FileKind::Raw, false},
                                           LengthCase{"HalfASecond", 8000, FileKind::Raw, false},
                                           LengthCase{"OneSampleWav", 1, FileKind::Wav, false},
                                           LengthCase{"ExactlyTwoFramesWav", 480, FileKind::Wav, false},
                                           LengthCase{"HalfASecondWav", 8000, FileKind::Wav, false},
                                           LengthCase{"OneSampleKeepingDelay", 1, FileKind::Raw, true},
                                           LengthCase{"HalfASecondKeepingDelay", 8000, FileKind::Raw, true},
                                           LengthCase{"HalfASecondWavKeepingDelay", 8000, FileKind::Wav, true}),
                         CaseName());

// The tool reads, codes and writes many frames at a time; across the edges of those blocks
// its output is still exactly that of the codec called frame by frame.
class RoundTripBlocks : public ::testing::TestWithParam<LengthCase> {};

TEST_P(RoundTripBlocks, MatchesTheCodecFrameByFrame) {
    const LengthCase& c = GetParam();
    const ScratchDirectory dir;
    const Samples input = toneBurst(c.samples, 100, c.samples - 100, 220.0, 9000.0);
    const RoundTrip result = roundTrip(dir, input, c.kind, c.keepDelay);

    const nativeaudio::testing::CodecRun reference = nativeaudio::testing::runCodec(input);
    const std::string frames(reference.frames.begin(), reference.frames.end());
    EXPECT_TRUE(result.encoded == frames) << "encoded " << result.encoded.size() << " bytes";
    // Without --keep-delay the first two decoded frames are dropped.
    const std::size_t skipped = c.keepDelay ? 0 : DelaySamples;
    const Samples expected(reference.decoded.begin() + static_cast<std::ptrdiff_t>(skipped), reference.decoded.end());
    EXPECT_TRUE(result.decoded == expected) << "decoded " << result.decoded.size() << " samples";
}

// 256 frames of 240 samples make one block of the tool.
INSTANTIATE_TEST_SUITE_P(Speechcodec, RoundTripBlocks,
                         ::testing::Values(LengthCase{"OneBlockLessOneSample", 61439, FileKind::Raw, false},
                                           LengthCase{"ExactlyOneBlock", 61440, FileKind::Raw, false},
                                           LengthCase{"OneBlockAndOneSampleWav", 61441, FileKind::Wav, false},
                                           LengthCase{"TwoBlocksAndAFrameKeepingDelay", 123120, FileKind::Raw, true}),
                         CaseName());

class RoundTripAlignment : public ::testing::TestWithParam<FileKind> {};

// A tone burst over samples 3000..6000 comes back where it was. The codec needs a few
// dozen samples to build up a tone and lets it ring briefly, so the edges are allowed
// a margin well below one frame; a shift by a frame fails.
TEST_P(RoundTripAlignment, ToneBurstComesBackAtItsPosition) {
    const ScratchDirectory dir;
    const Samples burst = toneBurst(8000, 3000, 6000, 500.0, 8000.0);
    const Samples aligned = roundTrip(dir, burst, GetParam(), false).decoded;
    const Samples delayed = roundTrip(dir, burst, GetParam(), true).decoded;

    const LoudSpan span = loudSpan(aligned);
    EXPECT_GE(span.first, 3000u);
    EXPECT_LT(span.first, 3200u);
    EXPECT_GE(span.last, 5990u);
    EXPECT_LT(span.last, 6080u);
    EXPECT_LT(rms(aligned, 0, 2990), 50.0) << "audio before the burst";

    // The aligned output is exactly the delayed one without its first 480 samples.
    ASSERT_EQ(delayed.size(), aligned.size() + DelaySamples);
    EXPECT_TRUE(std::equal(aligned.begin(), aligned.end(), delayed.begin() + DelaySamples));
}

INSTANTIATE_TEST_SUITE_P(Speechcodec, RoundTripAlignment, ::testing::Values(FileKind::Raw, FileKind::Wav),
                         [](const ::testing::TestParamInfo<FileKind>& row) {
                             return row.param == FileKind::Raw ? "Raw" : "Wav";
                         });

}  // namespace
}  // namespace nativeaudio::tools::testing
