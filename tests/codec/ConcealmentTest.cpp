// Concealment of lost frames: it fades to silence, the next frame received joins without a
// step, the frames after a loss come closer to the loss-free decoding, several frames
// decoded at once still match one at a time, and no mix of losses and damaged frames drives
// the output or the state out of bounds. (That decoding without loss is unchanged bit for
// bit is what the digests of SpeechCodecTest pin.)

#include <gtest/gtest.h>

#include <algorithm>
#include <array>
#include <cmath>
#include <cstdlib>
#include <random>
#include <vector>

#include "CodecDigest.h"
#include "CodecInternals.h"
#include "SpeechSamples.h"
#include "codec/SpeechCodec.h"

namespace nativeaudio::codec {
namespace {

using nativeaudio::testing::loadSpeech;
using nativeaudio::testing::newDecoderState;
using nativeaudio::testing::runCodec;
using Pcm = std::vector<std::int16_t>;

double rms(const std::int16_t* pcm, std::size_t count) {
    double sum = 0.0;
    for (std::size_t n = 0; n < count; ++n) {
        sum += static_cast<double>(pcm[n]) * pcm[n];
    }
    return std::sqrt(sum / static_cast<double>(count));
}

// Decodes `frames`, concealing each frame i for which lost[i] is set.
Pcm decodeWithLosses(const std::vector<std::uint8_t>& frames, const std::vector<bool>& lost) {
    SpeechCodec decoder;
    Pcm pcm(lost.size() * FrameSamples);
    for (std::size_t i = 0; i < lost.size(); ++i) {
        if (lost[i]) {
            decoder.concealFrame(&pcm[i * FrameSamples]);
        } else {
            decoder.decodeFrame(&frames[i * FrameBytes], &pcm[i * FrameSamples]);
        }
    }
    return pcm;
}

// The loudest frames of a decoding: where a loss hurts most.
std::vector<std::size_t> loudestFrames(const Pcm& pcm, std::size_t count) {
    std::vector<std::size_t> frames(pcm.size() / FrameSamples - 8);
    for (std::size_t i = 0; i < frames.size(); ++i) {
        frames[i] = i + 4;
    }
    std::sort(frames.begin(), frames.end(), [&](std::size_t a, std::size_t b) {
        return rms(&pcm[a * FrameSamples], FrameSamples) > rms(&pcm[b * FrameSamples], FrameSamples);
    });
    frames.resize(count);
    return frames;
}

TEST(Concealment, ConsecutiveLossesFadeToSilenceWithin45Ms) {
    const auto reference = runCodec(loadSpeech("Front_Center"));
    const std::size_t frameCount = reference.frames.size() / FrameBytes;
    for (const std::size_t at : loudestFrames(reference.decoded, 5)) {
        std::vector<bool> lost(frameCount, false);
        for (std::size_t i = at; i < at + 6 && i < frameCount; ++i) {
            lost[i] = true;
        }
        const Pcm pcm = decodeWithLosses(reference.frames, lost);
        const std::int16_t* first = &pcm[at * FrameSamples];
        EXPECT_GT(rms(first, FrameSamples), 0.0) << "the first lost frame goes on with the speech, at " << at;
        double previous = rms(first, FrameSamples);
        for (int k = 1; k < 4; ++k) {
            const double level = rms(first + k * FrameSamples, FrameSamples);
            EXPECT_LE(level, previous) << "lost frame " << k + 1 << " at " << at;
            previous = level;
        }
        // Three lost frames are 45 ms: silence from then on.
        EXPECT_TRUE(
            std::all_of(first + 3 * FrameSamples, first + 6 * FrameSamples, [](std::int16_t s) { return s == 0; }))
            << "at " << at;
    }
}

// Speech whose pitch pulses alternate a little in height matches itself best two periods
// back; repeating that double period would put every other pulse of the lost frame a
// period out of place. Concealment repeats the period itself.
TEST(Concealment, TheLostFrameRepeatsThePitchPeriodNotAMultipleOfIt) {
    for (const int period : {45, 52, 57}) {
        const auto decoder = newDecoderState();
        auto& history = decoder->outputHistory;
        for (std::size_t start = 0, pulse = 0; start + 2 < history.size(); start += period, ++pulse) {
            const double height = pulse % 2 == 0 ? 1000.0 : 1100.0;
            history[start] = 0.5 * height;
            history[start + 1] = height;
            history[start + 2] = 0.5 * height;
        }
        std::array<std::int16_t, FrameSamples> pcm{};
        concealFrame(*decoder, pcm.data());
        EXPECT_EQ(decoder->lagBeforeLoss, period);
    }
}

// A click: a step at the first sample received after a loss larger than any step of the
// loss-free decoding within a frame on either side.
TEST(Concealment, TheNextFrameReceivedJoinsWithoutAClick) {
    for (const char* name : {"Front_Center", "Rear_Left", "Side_Right"}) {
        const auto reference = runCodec(loadSpeech(name));
        const std::size_t frameCount = reference.frames.size() / FrameBytes;
        const Pcm& clean = reference.decoded;
        for (const std::size_t at : loudestFrames(clean, 12)) {
            for (const std::size_t burst : {std::size_t{1}, std::size_t{2}, std::size_t{3}, std::size_t{5}}) {
                std::vector<bool> lost(frameCount, false);
                std::fill_n(lost.begin() + static_cast<std::ptrdiff_t>(at), burst, true);
                const Pcm pcm = decodeWithLosses(reference.frames, lost);
                const std::size_t s = (at + burst) * FrameSamples;
                int largest = 0;
                for (std::size_t n = s - FrameSamples; n < s + FrameSamples; ++n) {
                    largest = std::max(largest, std::abs(clean[n] - clean[n - 1]));
                }
                EXPECT_LE(std::abs(pcm[s] - pcm[s - 1]), largest) << name << ": " << burst << " lost at " << at;
            }
        }
    }
}

// The frames received after a loss decode from a state that concealment guessed; the two after
// it come closer to the loss-free decoding than when the frames go on from the state before
// the loss, as if the lost ones had never been sent.
TEST(Concealment, TheFramesAfterALossComeCloserThanWithoutConcealment) {
    for (const char* name : {"Front_Center", "Rear_Left", "Side_Right"}) {
        const auto reference = runCodec(loadSpeech(name));
        const std::size_t frameCount = reference.frames.size() / FrameBytes;
        const Pcm& clean = reference.decoded;
        for (const std::size_t burst : {std::size_t{1}, std::size_t{2}, std::size_t{3}}) {
            double concealedError = 0.0;
            double skippedError = 0.0;
            for (const std::size_t at : loudestFrames(clean, 12)) {
                std::vector<bool> lost(frameCount, false);
                std::fill_n(lost.begin() + static_cast<std::ptrdiff_t>(at), burst, true);
                const Pcm concealed = decodeWithLosses(reference.frames, lost);
                SpeechCodec skipping;
                Pcm skipped(frameCount * FrameSamples);
                for (std::size_t i = 0; i < frameCount; ++i) {
                    if (!lost[i]) {
                        skipping.decodeFrame(&reference.frames[i * FrameBytes], &skipped[i * FrameSamples]);
                    }
                }
                const std::size_t s = (at + burst) * FrameSamples;
                for (std::size_t n = s; n < s + 2 * FrameSamples; ++n) {
                    concealedError += std::pow(concealed[n] - clean[n], 2);
                    skippedError += std::pow(skipped[n] - clean[n], 2);
                }
            }
            EXPECT_LT(concealedError, skippedError) << name << ": " << burst << " lost";
        }
    }
}

// decodeFrames prepares the next frame while synthesising one; after a loss its first frame
// joins from the concealment, and it must still give what decodeFrame gives frame by frame,
// also when frames in the batch are damaged.
TEST(Concealment, DecodeFramesMatchesDecodeFrameAcrossLosses) {
    const auto reference = runCodec(loadSpeech("Front_Right"));
    const std::size_t frameCount = reference.frames.size() / FrameBytes;
    std::mt19937 rng(9);
    std::vector<bool> lost(frameCount, false);
    for (std::size_t i = 0; i < frameCount; ++i) {
        lost[i] = rng() % 5 == 0;
    }
    const Pcm expected = decodeWithLosses(reference.frames, lost);
    SpeechCodec batched;
    Pcm pcm(frameCount * FrameSamples);
    for (std::size_t i = 0; i < frameCount;) {
        if (lost[i]) {
            batched.concealFrame(&pcm[i * FrameSamples]);
            ++i;
            continue;
        }
        std::size_t end = i + 1;
        while (end < frameCount && !lost[end]) {
            ++end;
        }
        batched.decodeFrames(&reference.frames[i * FrameBytes], &pcm[i * FrameSamples], end - i);
        i = end;
    }
    EXPECT_EQ(pcm, expected);

    // Damaged frames in the batch (concealed as lost, so the frames after them are held to
    // the level before) decode as they do one at a time.
    std::vector<std::uint8_t> damaged = reference.frames;
    for (std::size_t i = 3; i < frameCount; i += 11) {
        for (std::size_t b = 0; b < FrameBytes; ++b) {
            damaged[i * FrameBytes + b] = static_cast<std::uint8_t>(rng());
        }
    }
    SpeechCodec single;
    Pcm oneAtATime(frameCount * FrameSamples);
    for (std::size_t i = 0; i < frameCount; ++i) {
        single.decodeFrame(&damaged[i * FrameBytes], &oneAtATime[i * FrameSamples]);
    }
    SpeechCodec whole;
    Pcm inOneCall(frameCount * FrameSamples);
    whole.decodeFrames(damaged.data(), inOneCall.data(), frameCount);
    EXPECT_EQ(inOneCall, oneAtATime);
    EXPECT_NE(inOneCall, reference.decoded);
}

// Losses of every length between speech, full-scale noise frames, frames of the largest
// gains and random bytes, in random order: every sample stays within +-32767 and the state
// finite, and the decoder comes back to speech afterwards.
TEST(Concealment, OutputStaysBoundedAndTheStateFiniteAfterAnyMix) {
    const auto reference = runCodec(loadSpeech("Rear_Right"));
    const std::size_t frameCount = reference.frames.size() / FrameBytes;
    const auto decoder = newDecoderState();
    std::mt19937 rng(23);
    std::array<std::int16_t, FrameSamples> pcm{};
    std::array<std::uint8_t, FrameBytes> frame{};
    for (int step = 0; step < 3000; ++step) {
        const unsigned kind = rng() % 4;
        if (kind == 0) {
            for (unsigned n = rng() % 8; n > 0; --n) {
                concealFrame(*decoder, pcm.data());
            }
        } else if (kind == 1) {
            frame.fill(0xff);  // the largest gains
            decodeFrames(*decoder, frame.data(), pcm.data(), 1);
        } else if (kind == 2) {
            for (auto& b : frame) {
                b = static_cast<std::uint8_t>(rng());
            }
            decodeFrames(*decoder, frame.data(), pcm.data(), 1);
        } else {
            decodeFrames(*decoder, &reference.frames[(rng() % frameCount) * FrameBytes], pcm.data(), 1);
        }
        ASSERT_TRUE(std::none_of(pcm.begin(), pcm.end(), [](std::int16_t s) { return s == -32768; })) << step;
        for (const double v : decoder->outputHistory) {
            ASSERT_TRUE(std::isfinite(v)) << step;
        }
        for (const double v : decoder->excitationHistory) {
            ASSERT_TRUE(std::isfinite(v)) << step;
        }
        for (const double v : decoder->synthesisMemory) {
            ASSERT_TRUE(std::isfinite(v)) << step;
        }
    }

    // A stream decoded after all that, from a reset, is the stream's own decoding.
    resetDecoder(*decoder);
    Pcm again(reference.decoded.size());
    decodeFrames(*decoder, reference.frames.data(), again.data(), frameCount);
    EXPECT_EQ(again, reference.decoded);
}

}  // namespace
}  // namespace nativeaudio::codec
