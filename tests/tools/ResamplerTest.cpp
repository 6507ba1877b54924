/*
 * Checks the streaming resampler in two ways: its output length follows the ratio of rates however
 * the input is chunked, and an in-band tone keeps its amplitude. resampleInChunks passes
 * successive subspans to process and flags only the last one as the end, so any tail the resampler
 * holds back is flushed once, after every chunk has been fed.
 */
#include <gtest/gtest.h>

#include <algorithm>
#include <cmath>
#include <cstdlib>
#include <numbers>
#include <span>
#include <vector>

#include "tools/speechcodec/Resampler.h"

namespace nativeaudio::tools {
namespace {

std::vector<float> sine(std::size_t length, double hz, int rate) {
    std::vector<float> samples(length);
    for (std::size_t i = 0; i < length; ++i) {
        samples[i] = static_cast<float>(0.5 * std::sin(2.0 * std::numbers::pi * hz * static_cast<double>(i) / rate));
    }
    return samples;
}

// Feeds input in chunks of the given size, flagging the last one as the end.
std::vector<float> resampleInChunks(const std::vector<float>& input, int from, int to, std::size_t chunk) {
    Resampler resampler(from, to);
    std::vector<float> output;
    std::size_t done = 0;
    // The do-while calls process at least once, so an empty input still gets one empty span
    // flagged as the end.
    do {
        const std::size_t n = std::min(chunk, input.size() - done);
        resampler.process(std::span(input).subspan(done, n), done + n == input.size(), output);
        done += n;
    } while (done < input.size());
    return output;
}

TEST(Resampler, OutputLengthFollowsTheRateRatioWhateverTheChunking) {
    struct Case {
        int from;
        std::size_t inputLength;
        std::size_t chunk;
        std::size_t expectedLength;
    };
    // Expected length is inputLength × 16000 / from: 44100 gives 16000, 24000 × 16000 / 48000
    // gives 8000, and 8000 upsamples to 16000; a chunk of 333 does not divide 8000, and a
    // difference of one sample is allowed.
    const Case cases[] = {
        {44100, 44100, 44100, 16000},
        {44100, 44100, 1000, 16000},
        {48000, 24000, 4096, 8000},
        {8000, 8000, 333, 16000},
    };
    for (const Case& c : cases) {
        const auto output = resampleInChunks(sine(c.inputLength, 440.0, c.from), c.from, 16000, c.chunk);
        const auto difference = static_cast<long>(output.size()) - static_cast<long>(c.expectedLength);
        EXPECT_LE(std::labs(difference), 1) << c.from << " Hz in chunks of " << c.chunk;
    }
}

TEST(Resampler, KeepsTheAmplitudeOfAToneInTheBand) {
    const auto output = resampleInChunks(sine(44100, 1000.0, 44100), 44100, 16000, 4096);
    // Away from the filter's start-up and tail, the sine keeps its peak of 0.5.
    const auto middle = std::span(output).subspan(2000, 12000);
    const float peak = *std::max_element(middle.begin(), middle.end());
    // The tolerance is 1% of the expected peak.
    EXPECT_NEAR(peak, 0.5f, 0.005f);
}

}  // namespace
}  // namespace nativeaudio::tools
