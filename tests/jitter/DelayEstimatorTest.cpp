// The delay estimator: its target is the jitter's high quantile, rises fast and falls slowly,
// leaves stalls out, and its floor follows a sender clock that runs slow.

#include "jitter/DelayEstimator.h"

#include <gtest/gtest.h>

#include <cstdint>
#include <random>

namespace nativeaudio::jitter {
namespace {

constexpr std::int64_t FrameMs = 15;

// Feeds `frames` frames from `first` on with a delay jitter drawn uniformly in [0, jitterMs].
void feed(DelayEstimator& estimator, int first, int frames, int jitterMs, std::mt19937& random) {
    std::uniform_int_distribution<int> jitter(0, jitterMs);
    for (int frame = first; frame < first + frames; ++frame) {
        const std::int64_t sent = frame * FrameMs * SamplesPerMs;
        estimator.recordArrival(sent, sent + (50 + jitter(random)) * SamplesPerMs);
    }
}

int delayMs(const DelayEstimator& estimator) {
    return estimator.jitterDelaySamples() / SamplesPerMs;
}

TEST(DelayEstimator, TargetIsTheHighQuantileOfTheJitter) {
    for (const int jitterMs : {0, 20, 60, 120}) {
        DelayEstimator estimator;
        std::mt19937 random(7);
        feed(estimator, 0, 4000, jitterMs, random);
        EXPECT_GE(delayMs(estimator), jitterMs * 97 / 100) << jitterMs;
        EXPECT_LE(delayMs(estimator), jitterMs + 2) << jitterMs;
    }
}

TEST(DelayEstimator, RisesWithinAFewFramesAndFallsOverSeconds) {
    DelayEstimator estimator;
    std::mt19937 random(8);
    feed(estimator, 0, 2000, 0, random);
    EXPECT_LE(delayMs(estimator), 2);
    feed(estimator, 2000, 20, 80, random);  // 300 ms of heavy jitter
    EXPECT_GE(delayMs(estimator), 60);
    feed(estimator, 2020, 67, 0, random);  // one quiet second later: still there
    EXPECT_GE(delayMs(estimator), 60);
    feed(estimator, 2087, 2000, 0, random);  // thirty quiet seconds later: gone
    EXPECT_LE(delayMs(estimator), 2);
}

TEST(DelayEstimator, AStallIsNotJitter) {
    DelayEstimator estimator;
    for (int frame = 0; frame < 4000; ++frame) {
        const std::int64_t sentMs = frame * FrameMs;
        // Every 5 s, the frames of 300 ms are held until the stall ends.
        const std::int64_t stallStart = sentMs / 5000 * 5000;
        const std::int64_t arrivalMs = stallStart > 0 && sentMs < stallStart + 300 ? stallStart + 300 : sentMs;
        estimator.recordArrival(sentMs * SamplesPerMs, (arrivalMs + 40) * SamplesPerMs);
        ASSERT_LE(delayMs(estimator), 2) << "frame " << frame;
    }
}

TEST(DelayEstimator, FloorFollowsASlowSenderClock) {
    DelayEstimator estimator;
    // The sender's clock runs 0.1 % slow: its frames come further apart than 15 ms.
    for (int frame = 0; frame < 40000; ++frame) {
        const std::int64_t sent = frame * FrameMs * SamplesPerMs;
        const auto arrival = static_cast<std::int64_t>(static_cast<double>(sent) * 1.001);
        estimator.recordArrival(sent, arrival);
        const std::int64_t transit = arrival - sent;
        ASSERT_LE(transit - estimator.transitFloor(), 4 * SamplesPerMs) << "frame " << frame;
    }
    EXPECT_LE(delayMs(estimator), 6);
}

}  // namespace
}  // namespace nativeaudio::jitter
