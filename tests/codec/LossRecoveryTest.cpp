// The frames after a loss stay within what the speech just heard can do. Every frame of the
// recorded speech is in turn lost (concealed) or replaced by random bytes that the encoder
// cannot have written, alone, and the decoding from there to the end is compared with the
// loss-free decoding: no sample may reach full scale where the loss-free decoding does not,
// and no frame may come out more than 6 dB louder than the loss-free frame, or than -30 dBFS
// where that is quieter. (Random bytes that the encoder could have written are a frame like
// any other to the decoder, which decodes what they say.)

#include <gtest/gtest.h>

#include <algorithm>
#include <cmath>
#include <cstdlib>
#include <iostream>
#include <random>
#include <sstream>
#include <string>
#include <vector>

#include "CodecDigest.h"
#include "CodecInternals.h"
#include "SpeechSamples.h"
#include "codec/FrameBitstream.h"
#include "codec/SpeechCodec.h"

namespace nativeaudio::codec {
namespace {

using nativeaudio::testing::loadSpeech;
using nativeaudio::testing::newDecoderState;
using nativeaudio::testing::runCodec;
using nativeaudio::testing::speechNames;
using Pcm = std::vector<std::int16_t>;

// Every position in a normal build; every third under AddressSanitizer, where decoding is
// ten times slower.
#if defined(__SANITIZE_ADDRESS__)
constexpr std::size_t PositionStep = 3;
#elif defined(__has_feature)
#if __has_feature(address_sanitizer)
constexpr std::size_t PositionStep = 3;
#else
constexpr std::size_t PositionStep = 1;
#endif
#else
constexpr std::size_t PositionStep = 1;
#endif

constexpr double FullScale = 32767.0;
// -30 dBFS and +6 dB as amplitude ratios.
const double QuietLevel = FullScale * std::pow(10.0, -30.0 / 20.0);
const double LouderLimit = std::pow(10.0, 6.0 / 20.0);

double rms(const std::int16_t* pcm) {
    double sum = 0.0;
    for (int n = 0; n < FrameSamples; ++n) {
        sum += static_cast<double>(pcm[n]) * pcm[n];
    }
    return std::sqrt(sum / FrameSamples);
}

bool atFullScale(std::int16_t s) {
    return std::abs(static_cast<int>(s)) >= static_cast<int>(FullScale);
}

enum class Damage { Lost, RandomBytes };

struct Findings {
    int positions = 0;
    int fullScalePositions = 0;
    int louderPositions = 0;
    double worstRatioDb = -100.0;
    std::ostringstream examples;
    int exampleCount = 0;

    void note(const std::string& where, const std::string& what) {
        if (exampleCount++ < 8) {
            examples << "  " << where << ": " << what << "\n";
        }
    }
};

// Damages frame `at` of the stream alone and decodes from there on, from `before`, the
// decoder as it stands before that frame; records what the output does against `clean`.
void checkDamageAt(const std::string& name, const std::vector<std::uint8_t>& frames, const Pcm& clean,
                   const DecoderState& before, std::size_t at, Damage damage, std::mt19937& rng, Findings& findings) {
    const std::size_t frameCount = frames.size() / FrameBytes;
    const auto decoder = newDecoderState();
    *decoder = before;
    Pcm out((frameCount - at) * FrameSamples);
    if (damage == Damage::Lost) {
        concealFrame(*decoder, out.data());
    } else {
        std::array<std::uint8_t, FrameBytes> junk{};
        do {
            for (auto& b : junk) {
                b = static_cast<std::uint8_t>(rng());
            }
        } while (encoderCouldWrite(junk.data()));
        decodeFrames(*decoder, junk.data(), out.data(), 1);
    }
    if (at + 1 < frameCount) {
        decodeFrames(*decoder, &frames[(at + 1) * FrameBytes], &out[FrameSamples], frameCount - at - 1);
    }

    ++findings.positions;
    const std::string where = name + " frame " + std::to_string(at);
    bool fullScale = false;
    bool louder = false;
    for (std::size_t j = at; j < frameCount; ++j) {
        const std::int16_t* got = &out[(j - at) * FrameSamples];
        const std::int16_t* want = &clean[j * FrameSamples];
        for (int n = 0; n < FrameSamples && !fullScale; ++n) {
            if (atFullScale(got[n]) && !atFullScale(want[n])) {
                fullScale = true;
                findings.note(where, "full scale in frame " + std::to_string(j));
            }
        }
        const double level = rms(got);
        const double allowed = std::max(rms(want), QuietLevel);
        findings.worstRatioDb = std::max(findings.worstRatioDb, 20.0 * std::log10(std::max(level, 1.0) / allowed));
        if (level > LouderLimit * allowed && !louder) {
            louder = true;
            findings.note(where, "frame " + std::to_string(j) + " at RMS " + std::to_string(level) +
                                     " where the loss-free frame has " + std::to_string(rms(want)));
        }
    }
    findings.fullScalePositions += fullScale;
    findings.louderPositions += louder;
}

void checkEveryPosition(Damage damage) {
    Findings findings;
    std::mt19937 rng(27);
    for (const std::string& name : speechNames()) {
        const auto reference = runCodec(loadSpeech(name));
        const std::size_t frameCount = reference.frames.size() / FrameBytes;
        const auto decoder = newDecoderState();
        Pcm clean(FrameSamples);
        for (std::size_t at = 0; at < frameCount; ++at) {
            if (at % PositionStep == 0) {
                checkDamageAt(name, reference.frames, reference.decoded, *decoder, at, damage, rng, findings);
            }
            decodeFrames(*decoder, &reference.frames[at * FrameBytes], clean.data(), 1);
        }
    }
    EXPECT_EQ(findings.fullScalePositions, 0) << findings.examples.str();
    EXPECT_EQ(findings.louderPositions, 0) << findings.examples.str();
    std::cout << findings.positions << " positions; the loudest frame after one is " << findings.worstRatioDb
              << " dB above the loss-free frame or -30 dBFS\n";
}

TEST(LossRecovery, NoFrameAfterASingleLostFrameIsLouderThanTheSpeech) {
    checkEveryPosition(Damage::Lost);
}

TEST(LossRecovery, NoFrameAfterASingleDamagedFrameIsLouderThanTheSpeech) {
    checkEveryPosition(Damage::RandomBytes);
}

}  // namespace
}  // namespace nativeaudio::codec
