// What encode makes of its input: 16-bit mono 16 kHz passes through exactly, other sample
// formats are rounded and clipped, channels averaged and other rates resampled.

#include <gtest/gtest.h>
#include <sndfile.h>

#include <algorithm>
#include <functional>
#include <string>
#include <vector>

#include "AudioFixtures.h"
#include "CaseName.h"
#include "ScratchDirectory.h"
#include "ToolProcess.h"

namespace nativeaudio::tools::testing {
namespace {

// 16-bit PCM WAV, the reference format every other case is compared with.
constexpr int Pcm16Wav = SF_FORMAT_WAV | SF_FORMAT_PCM_16;

// A tone burst that also reaches both ends of the 16-bit range.
Samples testSignal() {
    // Silence, then 440 Hz at amplitude 12000 over samples 500 to 3500; samples 100 and 101 lie in
    // the silent lead-in, so setting them to the 16-bit extremes exercises full scale without
    // touching the tone.
    Samples samples = toneBurst(4000, 500, 3500, 440.0, 12000.0);
    samples[100] = 32767;
    samples[101] = -32768;
    return samples;
}

// Full scale 32768 maps to 1.0; offset is in sample steps, so ±0.4 moves each value less than half
// a step and rounding to nearest must give the integer back, for example (1000 + 0.4) / 32768
// reads as 1000 and (1000 − 0.4) / 32768 as 1000 too.
std::vector<float> normalised(const Samples& samples, float gain, float offset) {
    std::vector<float> out;
    for (const std::int16_t s : samples)
        out.push_back((gain * static_cast<float>(s) + offset) / 32768.0f);
    return out;
}

Samples clippedTimesFour(const Samples& samples) {
    Samples out;
    for (const std::int16_t s : samples)
        out.push_back(static_cast<std::int16_t>(std::clamp(4 * s, -32768, 32767)));
    return out;
}

// Two channels whose average is the signal but neither of which is.
Samples spreadOverTwoChannels(const Samples& samples) {
    Samples stereo;
    for (const std::int16_t s : samples) {
        // Both channels average back to s exactly, since (s + 1000 + s − 1000) / 2 = s; samples
        // beyond ±20000 get no spread so that s ± 1000 cannot leave the 16-bit range, which here
        // affects only the two full-scale samples.
        const int spread = (s > 20000 || s < -20000) ? 0 : 1000;
        stereo.push_back(static_cast<std::int16_t>(s + spread));
        stereo.push_back(static_cast<std::int16_t>(s - spread));
    }
    return stereo;
}

using Writer = std::function<void(const std::filesystem::path&, const Samples&)>;

// write produces the file "input" in some format, and expectedSamples gives the 16-bit mono
// samples the tool must read from it.
struct EquivalenceCase {
    const char* name;
    Writer write;
    std::function<Samples(const Samples&)> expectedSamples;  // what the tool should read
};

Samples unchanged(const Samples& samples) {
    return samples;
}

class EquivalentInput : public ::testing::TestWithParam<EquivalenceCase> {};

// The reference is the expected samples encoded with --raw; the encoded files must match byte for
// byte, so any difference in how the input was read shows up.
TEST_P(EquivalentInput, EncodesLikeTheRawSamplesItStandsFor) {
    const EquivalenceCase& c = GetParam();
    const ScratchDirectory dir;
    const Samples signal = testSignal();
    c.write(dir / "input", signal);
    writeRawPcm(dir / "expected.raw", c.expectedSamples(signal));

    const ToolRun reference = runSpeechcodec(dir.path(), {"encode", "--raw", "expected.raw", "expected.enc"});
    const ToolRun run = runSpeechcodec(dir.path(), {"encode", "input", "out.enc"});

    ASSERT_EQ(reference.exitCode, 0) << reference.err;
    ASSERT_EQ(run.exitCode, 0) << run.err;
    EXPECT_EQ(readBytes(dir / "out.enc"), readBytes(dir / "expected.enc"));
}

INSTANTIATE_TEST_SUITE_P(
    Speechcodec, EquivalentInput,
    ::testing::Values(
        EquivalenceCase{"Wav16BitMono",
                        [](const auto& path, const Samples& s) { writeAudio(path, s, 16000, 1, Pcm16Wav); }, unchanged},
        EquivalenceCase{"Flac16BitMono",
                        [](const auto& path, const Samples& s) {
                            writeAudio(path, s, 16000, 1, SF_FORMAT_FLAC | SF_FORMAT_PCM_16);
                        },
                        unchanged},
        EquivalenceCase{"BigEndianAiff16BitMono",
                        [](const auto& path, const Samples& s) {
                            writeAudio(path, s, 16000, 1, SF_FORMAT_AIFF | SF_FORMAT_PCM_16);
                        },
                        unchanged},
        EquivalenceCase{"Wav24BitMono",
                        [](const auto& path, const Samples& s) {
                            // writeAudioInt takes full scale as 2^31, so multiplying by 65536 puts
                            // each 16-bit value in the top bits: 32767 becomes 2147418112 and
                            // −32768 exactly −2^31, and the 24-bit file must read back to the same
                            // 16-bit values.
                            std::vector<int> wide(s.begin(), s.end());
                            for (int& w : wide)
                                w *= 65536;
                            writeAudioInt(path, wide, 16000, 1, SF_FORMAT_WAV | SF_FORMAT_PCM_24);
                        },
                        unchanged},
        EquivalenceCase{"FloatWavRoundsUp",
                        [](const auto& path, const Samples& s) {
                            // Offset −0.4 puts every value just below a whole sample, so reading
                            // must round up to it.
                            writeAudioFloat(path, normalised(s, 1.0f, -0.4f), 16000, 1,
                                            SF_FORMAT_WAV | SF_FORMAT_FLOAT);
                        },
                        unchanged},
        EquivalenceCase{"FloatWavRoundsDown",
                        [](const auto& path, const Samples& s) {
                            writeAudioFloat(path, normalised(s, 1.0f, 0.4f), 16000, 1, SF_FORMAT_WAV | SF_FORMAT_FLOAT);
                        },
                        unchanged},
        EquivalenceCase{"FloatWavBeyondFullScaleClips",
                        [](const auto& path, const Samples& s) {
                            // Gain 4 pushes most tone samples beyond ±1.0, and they are written
                            // unclipped; the tool must clip exactly as clippedTimesFour does.
                            writeAudioFloat(path, normalised(s, 4.0f, 0.0f), 16000, 1, SF_FORMAT_WAV | SF_FORMAT_FLOAT);
                        },
                        clippedTimesFour},
        EquivalenceCase{
            "StereoWithEqualChannels",
            [](const auto& path, const Samples& s) { writeAudio(path, interleave(s, s), 16000, 2, Pcm16Wav); },
            unchanged},
        EquivalenceCase{
            "StereoAveragingToTheSignal",
            [](const auto& path, const Samples& s) { writeAudio(path, spreadOverTwoChannels(s), 16000, 2, Pcm16Wav); },
            unchanged}),
    CaseName());

// One resampling case: inputFrames are per channel at rate, and decodedLength is the 16 kHz length
// rounded up to 240-sample frames, for example 44100 frames at 44100 Hz give 16000 samples, 67
// frames and 16080 samples, and 24000 at 48000 give 8000 samples and 8160.
struct ResamplingCase {
    const char* name;
    int rate;
    bool stereo;
    bool oppositeChannels;  // right channel is the left one inverted
    std::size_t inputFrames;
    std::size_t decodedLength;  // rate-converted length rounded up to whole frames
};

class ResampledInput : public ::testing::TestWithParam<ResamplingCase> {};

// A 1 kHz tone at any rate comes back as a 1 kHz tone of the right length at 16 kHz.
TEST_P(ResampledInput, ComesBackAt16kHzWithItsPitchAndLength) {
    const ResamplingCase& c = GetParam();
    const ScratchDirectory dir;
    const Samples left = toneBurst(c.inputFrames, 0, c.inputFrames, 1000.0, 8000.0, c.rate);
    Samples right = left;
    if (c.oppositeChannels)
        std::transform(left.begin(), left.end(), right.begin(), std::negate<>());
    if (c.stereo) {
        writeAudio(dir / "in.wav", interleave(left, right), c.rate, 2, Pcm16Wav);
    } else {
        writeAudio(dir / "in.wav", left, c.rate, 1, Pcm16Wav);
    }

    ASSERT_EQ(runSpeechcodec(dir.path(), {"encode", "in.wav", "in.enc"}).exitCode, 0);
    ASSERT_EQ(runSpeechcodec(dir.path(), {"decode", "in.enc", "out.wav"}).exitCode, 0);
    const Samples decoded = readAudio(dir / "out.wav").samples;

    // The encoded file holds two frames more than decodedLength needs, for example 16080 / 240 + 2
    // = 69 frames or 2070 bytes, while decode without --keep-delay returns exactly decodedLength
    // samples, 480 fewer than those frames carry.
    EXPECT_EQ(readBytes(dir / "in.enc").size(), (c.decodedLength / 240 + 2) * 30);
    ASSERT_EQ(decoded.size(), c.decodedLength);
    if (c.oppositeChannels) {
        // Channels that are each other's negative average to silence, so the only output left is
        // coding noise.
        EXPECT_LT(rms(decoded, 0, decoded.size()), 50.0) << "the channels should cancel";
        return;
    }
    // A sine of amplitude 8000 has an rms of about 5657; the threshold of 2000 only rules out a
    // lost or much weakened tone.
    EXPECT_GT(rms(decoded, 0, decoded.size()), 2000.0);
    const double tone = powerAt(decoded, 1000.0, 16000);
    // 1000 Hz read at the wrong rate would land on 1000 * 16000 / rate.
    for (const double other : {1000.0 * 16000 / c.rate, 500.0, 2000.0}) {
        // This guard skips comparing the tone with itself, which would only happen for a 16000 Hz
        // input.
        if (other == 1000.0)
            continue;
        // The 1 kHz power must be at least 100 times, or 20 dB, above each other frequency.
        EXPECT_GT(tone, 100.0 * powerAt(decoded, other, 16000)) << "power at " << other << " Hz";
    }
}

INSTANTIATE_TEST_SUITE_P(Speechcodec, ResampledInput,
                         ::testing::Values(ResamplingCase{"Stereo44100", 44100, true, false, 44100, 16080},
                                           ResamplingCase{"OppositeStereo44100", 44100, true, true, 44100, 16080},
                                           ResamplingCase{"Mono48000", 48000, false, false, 24000, 8160},
                                           ResamplingCase{"Mono8000", 8000, false, false, 8000, 16080},
                                           ResamplingCase{"Stereo22050", 22050, true, false, 11025, 8160}),
                         CaseName());

}  // namespace
}  // namespace nativeaudio::tools::testing
