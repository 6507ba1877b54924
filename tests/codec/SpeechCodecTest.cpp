/*
 * Tests the speech codec end to end on recorded and synthetic signals. The checks cover quality
 * measured as segmental SNR, digests that pin every output bit, the processor path chosen at run
 * time, the first frames after start, the DC pre-filter, conversion to PCM, decoder reset, and
 * recovery from damaged frames. The last two tests check that the batched encodeFrames and
 * decodeFrames give the same bytes, samples and state as one-frame calls at every block size. The
 * codec states are inspected directly through their fields.
 */
#include "codec/SpeechCodec.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <cmath>
#include <cstdlib>
#include <cstring>
#include <string>
#include <limits>
#include <random>

#include "CodecDigest.h"
#include "CodecInternals.h"
#include "SpeechSamples.h"
#include "codec/CodecPath.h"
#include "codec/FrameBitstream.h"
#include "codec/PcmConversion.h"

namespace nativeaudio::codec {
namespace {

using nativeaudio::testing::fnv1a;
using nativeaudio::testing::loadSpeech;
using nativeaudio::testing::newDecoderState;
using nativeaudio::testing::newEncoderState;
using nativeaudio::testing::runCodec;
using nativeaudio::testing::speechNames;

// The decoder output lags the input by two frames: input sample n comes out as decoded sample n +
// 2 * FrameSamples.
constexpr std::size_t CodecDelaySamples = 2 * FrameSamples;

// Mean per-frame SNR over the frames that carry speech, against the input delayed by
// the codec's two frames.
double segmentalSnrDb(const std::vector<std::int16_t>& input, const std::vector<std::int16_t>& decoded) {
    double total = 0.0;
    int frames = 0;
    for (std::size_t s = 0; s + FrameSamples <= input.size(); s += FrameSamples) {
        double signal = 0.0;
        double noise = 0.0;
        for (int n = 0; n < FrameSamples; ++n) {
            const double x = input[s + n];
            // decoded must hold at least two frames more than input; runCodec's output is relied
            // on to cover the delay.
            const double e = x - decoded[s + n + CodecDelaySamples];
            signal += x * x;
            noise += e * e;
        }
        // Frames whose mean power is below 1e4 per sample (an RMS below 100) are skipped, so
        // silence with near-zero signal cannot skew the mean.
        if (signal < 1e4 * FrameSamples) {
            continue;  // silence between words
        }
        // Each frame's SNR is clamped to between -10 and 35 dB, so a single very bad or
        // near-perfect frame cannot dominate the mean. The 1e-9 keeps an exact frame from dividing
        // by zero.
        total += std::clamp(10.0 * std::log10(signal / (noise + 1e-9)), -10.0, 35.0);
        ++frames;
    }
    return total / frames;
}

// The same seed always gives the same samples, within plus or minus 20000, so the tests that use
// them repeat exactly.
std::vector<std::int16_t> randomPcm(std::size_t n, unsigned seed) {
    std::mt19937 rng(seed);
    std::uniform_int_distribution<int> dist(-20000, 20000);
    std::vector<std::int16_t> pcm(n);
    for (auto& s : pcm) {
        s = static_cast<std::int16_t>(dist(rng));
    }
    return pcm;
}

TEST(SpeechCodec, RecordedSpeechRoundTripsWithUsefulQuality) {
    for (const std::string& name : speechNames()) {
        const std::vector<std::int16_t> speech = loadSpeech(name);
        const auto run = runCodec(speech);
        const double snr = segmentalSnrDb(speech, run.decoded);
        EXPECT_GT(snr, 9.0) << name;
        // The two bounds bracket ordinary speech-coding quality, so a misaligned delay or a broken
        // codec falls outside them.
        EXPECT_LT(snr, 20.0) << name << ": implausibly good, is the delay right?";
    }
}

// Digests of the encoded frames and decoded samples of each signal. They pin every bit of
// the codec's output: a change here changes what other implementations must match.
TEST(SpeechCodec, OutputIsBitExact) {
    // Each signal has one 64-bit digest of the packed frames and one of the decoded samples.
    struct Golden {
        const char* name;
        std::uint64_t frames;
        std::uint64_t decoded;
    };
    const Golden recorded[] = {
        {"Front_Center", 0x972b7d2902fa58baull, 0x36f24a46b8a5e2bdull},
        {"Front_Left", 0x38a31abac3253293ull, 0x8255118260593f3bull},
        {"Front_Right", 0xe15456b49d62cb22ull, 0xd5ffcbf511282a98ull},
        {"Rear_Center", 0x1abbe702b1d66185ull, 0xa4958ceb7e776377ull},
        {"Rear_Left", 0x8cc4aca029ea5574ull, 0x4b63c7950ae127c7ull},
        {"Rear_Right", 0x992b9ba50b691bc1ull, 0xed36578ef4797215ull},
        {"Side_Left", 0x5f0eb087d82f68d3ull, 0xdba45a8e0c58af3dull},
        {"Side_Right", 0x3f21cd5e9d39fc7dull, 0xb380a0a77315ed68ull},
        {"Noise", 0xab5045171f339000ull, 0x4d15a7fbc2235b47ull},
    };
    for (const Golden& g : recorded) {
        const auto run = runCodec(loadSpeech(g.name));
        EXPECT_EQ(fnv1a(run.frames.data(), run.frames.size()), g.frames) << g.name;
        // The decoded samples are hashed as raw bytes, two per 16-bit sample.
        EXPECT_EQ(fnv1a(run.decoded.data(), run.decoded.size() * 2), g.decoded) << g.name;
    }
    const Golden synthetic[] = {
        {"chirp", 0x8bd3bd02ecdd074full, 0x64eec5954ad87a51ull},
        {"clicks", 0xdf601393b04f6515ull, 0xe5eacdfb595a61d7ull},
    };
    for (const Golden& g : synthetic) {
        const auto run = runCodec(nativeaudio::testing::syntheticSignal(g.name));
        EXPECT_EQ(fnv1a(run.frames.data(), run.frames.size()), g.frames) << g.name;
        EXPECT_EQ(fnv1a(run.decoded.data(), run.decoded.size() * 2), g.decoded) << g.name;
    }
}

// The digests above are checked once per path (see CMakeLists.txt); this makes sure the
// path asked for is the one that ran.
TEST(CodecPath, IsTheOneAskedForWhereTheProcessorAllowsIt) {
    // When the environment forces the portable path, it must be active whatever the processor
    // supports.
    const char* forced = std::getenv("NATIVEAUDIO_CODEC_PATH");
    if (forced != nullptr && std::string(forced) == "portable") {
        EXPECT_EQ(activeCodecPath(), CodecPath::Portable);
        return;
    }
#if defined(NATIVEAUDIO_HAVE_AVX2_PATH)
    // This asks the running processor, not the build, whether AVX2 is available.
    const bool avx2 = __builtin_cpu_supports("avx2") != 0;
#else
    const bool avx2 = false;
#endif
    // Otherwise the AVX2 path must be active exactly when it was built in and the processor
    // supports it.
    EXPECT_EQ(activeCodecPath(), avx2 ? CodecPath::Avx2 : CodecPath::Portable);
}

TEST(SpeechCodec, FirstTwoFramesCodeTheInitialSilence) {
    const auto loud = randomPcm(3 * FrameSamples, 1);
    const std::array<std::int16_t, FrameSamples> silence{};
    std::array<std::array<std::uint8_t, FrameBytes>, 3> loudFrames{};
    std::array<std::array<std::uint8_t, FrameBytes>, 3> silentFrames{};
    SpeechCodec loudCodec;
    SpeechCodec silentCodec;
    // Two codecs fed different input are compared frame by frame, so any difference between them
    // comes from the input alone.
    for (int call = 0; call < 3; ++call) {
        loudCodec.encodeFrame(&loud[call * FrameSamples], loudFrames[call].data());
        silentCodec.encodeFrame(silence.data(), silentFrames[call].data());
    }
    // Nothing from the first call's input reaches the first frame, so loud and silent inputs give
    // identical bytes.
    EXPECT_EQ(loudFrames[0], silentFrames[0]);
    // The second frame already sends the first call's spectrum, but its subframes still
    // code the zero history.
    FrameParams loud1;
    FrameParams silent1;
    unpackFrame(loudFrames[1].data(), loud1);
    unpackFrame(silentFrames[1].data(), silent1);
    EXPECT_NE(loud1.reflGroups, silent1.reflGroups);
    EXPECT_EQ(loud1.lagCode, silent1.lagCode);
    EXPECT_EQ(loud1.pitchGainCode, silent1.pitchGainCode);
    EXPECT_EQ(loud1.pulseCode, silent1.pulseCode);
    EXPECT_EQ(loud1.fixedGainCode, silent1.fixedGainCode);
    FrameParams loud2;
    FrameParams silent2;
    unpackFrame(loudFrames[2].data(), loud2);
    unpackFrame(silentFrames[2].data(), silent2);
    EXPECT_NE(loud2.pulseCode, silent2.pulseCode) << "the third frame codes the first call's samples";
}

TEST(SpeechCodec, PreFilterRemovesDcWithAPoleAtPointNineNine) {
    const auto encoder = newEncoderState();
    std::array<std::int16_t, FrameSamples> constant{};
    constant.fill(1000);
    std::array<std::uint8_t, FrameBytes> frame{};
    // A constant input shows the filter's step response directly.
    encodeFrames(*encoder, constant.data(), frame.data(), 1);
    const auto& h = encoder->speechHistory;
    // The first filtered sample is stored at index 500. For constant 1000 input with no earlier
    // sample, y[n] = x[n] - x[n-1] + 0.99 y[n-1]. This gives 1000, then 0 + 990, then 980.1, and
    // 1000 * 0.99^239 at index 739.
    EXPECT_EQ(h[500], 1000.0);
    EXPECT_EQ(h[501], 990.0);
    EXPECT_NEAR(h[502], 980.1, 1e-9);
    EXPECT_NEAR(h[739], 1000.0 * std::pow(0.99, 239), 1e-6);
}

TEST(SpeechCodec, DecodedValuesAreClippedAndTruncated) {
    struct Case {
        double y;
        std::int16_t pcm;
    };
    // Values are truncated toward zero and clipped symmetrically to plus or minus 32767, so even
    // -32768 becomes -32767. NaN gives 0, and the infinities clip.
    const Case cases[] = {
        {32767.9, 32767},
        {40000.0, 32767},
        {-40000.0, -32767},
        {-32768.0, -32767},
        {1.9, 1},
        {-1.9, -1},
        {std::numeric_limits<double>::quiet_NaN(), 0},
        {std::numeric_limits<double>::infinity(), 32767},
        {-std::numeric_limits<double>::infinity(), -32767},
    };
    for (const Case& c : cases) {
        EXPECT_EQ(toPcmSample(c.y), c.pcm) << c.y;
    }
}

TEST(SpeechCodec, ResetDecoderRepeatsTheOutputAndLeavesTheEncoderAlone) {
    const auto speech = loadSpeech("Front_Left");
    const auto reference = runCodec(speech);
    const std::size_t frameCount = reference.frames.size() / FrameBytes;

    // One instance that encodes and decodes in turn, resetting its decoder half-way.
    SpeechCodec shared;
    std::vector<std::int16_t> padded = speech;
    // The speech is zero-padded to the whole frames that runCodec produced, so the encoded frames
    // can match its output byte for byte.
    padded.resize(frameCount * FrameSamples, 0);
    std::vector<std::uint8_t> frames(reference.frames.size());
    std::vector<std::int16_t> firstPass(reference.decoded.size());
    for (std::size_t i = 0; i < frameCount; ++i) {
        // Encoding and decoding alternate on one instance, so any state the two halves shared
        // would change frames or samples.
        shared.encodeFrame(&padded[i * FrameSamples], &frames[i * FrameBytes]);
        shared.decodeFrame(&frames[i * FrameBytes], &firstPass[i * FrameSamples]);
    }
    EXPECT_EQ(frames, reference.frames);
    EXPECT_EQ(firstPass, reference.decoded);

    // Only the decoder is reset. The second pass repeats the output exactly, which shows that the
    // reset restores the decoder's starting state.
    shared.resetDecoder();
    std::vector<std::int16_t> secondPass(reference.decoded.size());
    for (std::size_t i = 0; i < frameCount; ++i) {
        shared.decodeFrame(&frames[i * FrameBytes], &secondPass[i * FrameSamples]);
    }
    EXPECT_EQ(secondPass, reference.decoded);
}

TEST(SpeechCodec, DamagedFramesDecodeAndTheDecoderRecovers) {
    const auto decoder = newDecoderState();
    std::array<std::int16_t, FrameSamples> pcm{};
    // Largest pitch gains and fixed gains compound to infinity within a few frames.
    const std::array<std::uint8_t, FrameBytes> ones = [] {
        std::array<std::uint8_t, FrameBytes> b{};
        b.fill(0xff);
        return b;
    }();
    std::mt19937 rng(11);
    for (int i = 0; i < 200; ++i) {
        std::array<std::uint8_t, FrameBytes> frame = ones;
        // Every other frame is random bytes, so the all-ones gains alternate with arbitrary
        // fields.
        if (i % 2 == 1) {
            for (auto& byte : frame) {
                byte = static_cast<std::uint8_t>(rng());
            }
        }
        decodeFrames(*decoder, frame.data(), pcm.data(), 1);
        const DecoderState& state = *decoder;
        // After every frame, all the history the decoder carries forward must stay finite,
        // whatever the frame held.
        for (const double v : state.excitationHistory) {
            ASSERT_TRUE(std::isfinite(v)) << "frame " << i;
        }
        for (const double v : state.synthesisMemory) {
            ASSERT_TRUE(std::isfinite(v)) << "frame " << i;
        }
        ASSERT_TRUE(std::isfinite(state.previousFixedGain));
    }

    // Good frames after the damage decode like speech again.
    const auto speech = loadSpeech("Rear_Right");
    const auto reference = runCodec(speech);
    std::vector<std::int16_t> decoded(reference.decoded.size());
    for (std::size_t i = 0; i < reference.frames.size() / FrameBytes; ++i) {
        decodeFrames(*decoder, &reference.frames[i * FrameBytes], &decoded[i * FrameSamples], 1);
    }
    // The same 9 dB threshold as the quality test shows the decoder has fully recovered.
    EXPECT_GT(segmentalSnrDb(speech, decoded), 9.0);
}

// encodeFrames analyses each frame's speech while searching the excitation of the one
// before; it must give what encodeFrame gives frame by frame, at every block boundary, and
// leave the encoder where encodeFrame leaves it. Silence (no energy to analyse) and
// full-scale noise are spliced into the speech.
TEST(SpeechCodec, EncodeFramesMatchesEncodeFrame) {
    std::vector<std::int16_t> pcm = loadSpeech("Rear_Left");
    // The input is cut to whole frames so every block below covers complete frames.
    pcm.resize(pcm.size() / FrameSamples * FrameSamples);
    // Frames 10 to 13 become silence, and frames 30 to 35 become loud random noise.
    std::fill_n(pcm.begin() + 10 * FrameSamples, 4 * FrameSamples, std::int16_t{0});
    const auto noise = randomPcm(6 * FrameSamples, 3);
    std::copy(noise.begin(), noise.end(), pcm.begin() + 30 * FrameSamples);
    const std::size_t frameCount = pcm.size() / FrameSamples;
    // More than 60 frames ensures the splices and the blocks of 7 fall well inside the stream.
    ASSERT_GT(frameCount, 60u);

    const auto singleState = newEncoderState();
    std::vector<std::uint8_t> expected(frameCount * FrameBytes);
    for (std::size_t i = 0; i < frameCount; ++i) {
        encodeFrames(*singleState, &pcm[i * FrameSamples], &expected[i * FrameBytes], 1);
    }

    // A block of 7 rarely divides the frame count, so the last block is shorter. Blocks of
    // frameCount encode the whole stream in one call.
    for (const std::size_t block : {std::size_t{1}, std::size_t{2}, std::size_t{7}, frameCount}) {
        const auto batched = newEncoderState();
        std::vector<std::uint8_t> encoded(frameCount * FrameBytes);
        for (std::size_t i = 0; i < frameCount; i += block) {
            const std::size_t count = std::min(block, frameCount - i);
            encodeFrames(*batched, &pcm[i * FrameSamples], &encoded[i * FrameBytes], count);
        }
        EXPECT_EQ(encoded, expected) << "blocks of " << block;
        const EncoderState& state = *batched;
        // The state is compared too, so later calls on either encoder continue identically.
        EXPECT_EQ(state.speechHistory, singleState->speechHistory) << "blocks of " << block;
        EXPECT_EQ(state.prevLarLevel, singleState->prevLarLevel) << "blocks of " << block;
        EXPECT_EQ(state.inverseFilterMem, singleState->inverseFilterMem) << "blocks of " << block;
        EXPECT_EQ(state.weightedSynthMem, singleState->weightedSynthMem) << "blocks of " << block;
    }
}

// decodeFrames prepares each frame while synthesising the one before; it must give what
// decodeFrame gives frame by frame, also where damaged frames make the decoder start afresh
// and at every block boundary.
TEST(SpeechCodec, DecodeFramesMatchesDecodeFrame) {
    const auto speech = runCodec(loadSpeech("Front_Right"));
    const std::size_t frameCount = speech.frames.size() / FrameBytes;
    ASSERT_GT(frameCount, 60u);
    std::vector<std::uint8_t> stream = speech.frames;
    std::mt19937 rng(5);
    // Runs of all-ones frames (largest gains, which overflow within a few frames) and of
    // random bytes, each followed by good frames.
    for (const std::size_t at : {std::size_t{5}, std::size_t{23}, frameCount - 30}) {
        for (std::size_t i = at; i < at + 12; ++i) {
            for (std::size_t b = 0; b < FrameBytes; ++b) {
                stream[i * FrameBytes + b] = at == 23 ? static_cast<std::uint8_t>(rng()) : 0xff;
            }
        }
    }

    const auto single = newDecoderState();
    std::vector<std::int16_t> expected(frameCount * FrameSamples);
    int resets = 0;
    for (std::size_t i = 0; i < frameCount; ++i) {
        decodeFrames(*single, &stream[i * FrameBytes], &expected[i * FrameSamples], 1);
        // This counts frames after which the synthesis memory equals a fresh decoder's, meaning
        // the decoder started afresh.
        resets += single->synthesisMemory == DecoderState{}.synthesisMemory;
    }
    ASSERT_GT(resets, 3) << "the damaged frames should make the decoder start afresh";

    for (const std::size_t block : {std::size_t{1}, std::size_t{2}, std::size_t{7}, frameCount}) {
        const auto batched = newDecoderState();
        std::vector<std::int16_t> decoded(frameCount * FrameSamples);
        for (std::size_t i = 0; i < frameCount; i += block) {
            const std::size_t count = std::min(block, frameCount - i);
            decodeFrames(*batched, &stream[i * FrameBytes], &decoded[i * FrameSamples], count);
        }
        EXPECT_EQ(decoded, expected) << "blocks of " << block;
        // The final decoder state must also match, so decoding could continue identically after
        // the last block.
        EXPECT_EQ(batched->excitationHistory, single->excitationHistory);
        EXPECT_EQ(batched->synthesisMemory, single->synthesisMemory);
    }
}

}  // namespace
}  // namespace nativeaudio::codec
