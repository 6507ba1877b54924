// The jitter buffer as its user sees it: without jitter or loss it plays the decoded stream
// bit for bit; it always writes exactly what was pulled; what it plays over a lossy, stalling
// network has no clicks and matches the speech sent; put and pull from two threads; reset.

#include "jitter/JitterBuffer.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <atomic>
#include <cmath>
#include <cstdint>
#include <cstdlib>
#include <random>
#include <thread>
#include <vector>

#include "JitterSimulation.h"
#include "NetworkModels.h"
#include "jitter/JitterConstants.h"

namespace nativeaudio::testing {
namespace {

constexpr std::int16_t Guard = 0x5a5a;

int largestStep(const std::vector<std::int16_t>& x) {
    int largest = 0;
    for (std::size_t n = 1; n < x.size(); ++n) {
        largest = std::max(largest, std::abs(x[n] - x[n - 1]));
    }
    return largest;
}

NetworkModel modelNamed(const std::string& name, int frames) {
    for (NetworkModel model : networkModels()) {
        if (model.name == name) {
            model.frames = frames;
            return model;
        }
    }
    throw std::runtime_error("no network " + name);
}

TEST(JitterBuffer, PlaysTheDecodedStreamBitForBitWithoutJitterOrLoss) {
    const NetworkModel model = modelNamed("steady", speechFrameCount());
    const SimulationResult run = simulate(model, makeSchedule(model), true);
    const std::vector<std::int16_t> reference = decodedSpeech(model.frames);
    const auto first = std::find_if(run.output.begin(), run.output.end(), [](std::int16_t s) { return s != 0; });
    const auto firstReference = std::find_if(reference.begin(), reference.end(), [](std::int16_t s) { return s != 0; });
    ASSERT_NE(first, run.output.end());
    const auto skipped = firstReference - reference.begin();
    ASSERT_GE(first - run.output.begin(), skipped);
    const auto start = first - skipped;
    ASSERT_GE(run.output.end() - start, static_cast<std::ptrdiff_t>(reference.size()));
    EXPECT_TRUE(std::equal(reference.begin(), reference.end(), start));
    EXPECT_EQ(run.statistics.expandOperations + run.statistics.compressOperations, 0u);
}

TEST(JitterBuffer, WritesExactlyWhatIsPulled) {
    const NetworkModel model = modelNamed("jitter_20ms_loss_5pct", 2000);
    const Schedule schedule = makeSchedule(model);
    jitter::JitterBuffer buffer;
    std::mt19937 random(3);
    std::uniform_int_distribution<int> sizes(1, 2000);
    std::vector<std::int16_t> block(2000 + 16);
    std::size_t next = 0;
    double nowMs = 0;
    while (next < schedule.arrivals.size()) {
        while (next < schedule.arrivals.size() && static_cast<double>(schedule.arrivals[next].timeMs) <= nowMs) {
            putArrival(buffer, schedule.arrivals[next++]);
        }
        const int samples = sizes(random);
        std::fill(block.begin(), block.end(), Guard);
        buffer.pull(block.data(), static_cast<std::size_t>(samples), static_cast<std::int64_t>(nowMs));
        ASSERT_TRUE(std::all_of(block.begin() + samples, block.end(), [](std::int16_t s) { return s == Guard; }));
        nowMs += samples / 16.0;
    }
}

// What plays over a network that loses, jitters and stalls: no step between two samples
// larger than the decoded speech itself has, and every loud 20-ms block of it found in the
// speech sent (normalised cross-correlation at least 0.9 near where it is due).
TEST(JitterBuffer, StretchedAndConcealedSpeechHasNoClicksAndMatchesTheSpeechSent) {
    NetworkModel model = modelNamed("stall_300ms_every_5s", speechFrameCount());
    model.jitterMs = 10;
    const Schedule schedule = makeSchedule(model);
    const SimulationResult run = simulate(model, schedule, true);
    const std::vector<std::int16_t> reference = decodedSpeech(model.frames);
    EXPECT_GT(run.statistics.compressOperations, 10u);
    EXPECT_LE(largestStep(run.output), largestStep(reference));

    constexpr int Block = 320;
    constexpr std::size_t Behind = 2 * Block;
    constexpr std::size_t Ahead = 16000;  // the next loud block lies at most a second further on
    // Energies of the reference's windows from prefix sums; products summed exactly.
    std::vector<std::int64_t> energyBefore(reference.size() + 1, 0);
    for (std::size_t i = 0; i < reference.size(); ++i) {
        energyBefore[i + 1] = energyBefore[i] + std::int64_t{reference[i]} * reference[i];
    }
    std::size_t position = 0;  // where in the reference the last block was found
    int loud = 0;
    int found = 0;
    for (std::size_t at = 0; at + Block <= run.output.size(); at += Block) {
        const std::int16_t* y = run.output.data() + at;
        std::int64_t yy = 0;
        for (int i = 0; i < Block; ++i) {
            yy += std::int64_t{y[i]} * y[i];
        }
        if (yy < std::int64_t{1000000} * Block) {
            continue;
        }
        ++loud;
        double best = 0.0;
        std::size_t bestAt = position;
        const std::size_t from = position > Behind ? position - Behind : 0;
        for (std::size_t r = from; r < position + Ahead && r + Block <= reference.size(); ++r) {
            std::int64_t xy = 0;
            for (int i = 0; i < Block; ++i) {
                xy += std::int32_t{reference[r + static_cast<std::size_t>(i)]} * y[i];
            }
            const auto xx = static_cast<double>(energyBefore[r + Block] - energyBefore[r]);
            const double c = static_cast<double>(xy) / std::sqrt(xx * static_cast<double>(yy) + 1.0);
            if (c > best) {
                best = c;
                bestAt = r;
            }
        }
        if (best >= 0.9) {
            ++found;
            position = bestAt + Block;
        }
    }
    ASSERT_GT(loud, 200);
    EXPECT_GE(found, loud * 95 / 100) << found << " of " << loud << " loud blocks found in the speech sent";
}

TEST(JitterBuffer, PutAndPullFromTwoThreads) {
    const NetworkModel model = modelNamed("jitter_20ms_loss_5pct", 3000);
    const Schedule schedule = makeSchedule(model);
    jitter::JitterBuffer buffer;
    // The receiver puts each frame once the player's clock has reached its arrival; the player
    // waits for the receiver to catch up before it pulls the next block.
    std::atomic<std::int64_t> clockMs{0};
    std::atomic<std::size_t> put{0};
    std::thread receiver([&] {
        for (const Arrival& arrival : schedule.arrivals) {
            while (clockMs.load() < arrival.timeMs) {
                std::this_thread::yield();
            }
            putArrival(buffer, arrival);
            ++put;
        }
    });
    std::vector<std::int16_t> block(160);
    const std::int64_t endMs = schedule.arrivals.back().timeMs + 10;
    for (std::int64_t t = 0; t < endMs; t += 10) {
        clockMs = t;
        const std::size_t due = static_cast<std::size_t>(
            std::upper_bound(schedule.arrivals.begin(), schedule.arrivals.end(), t,
                             [](std::int64_t time, const Arrival& a) { return time < a.timeMs; }) -
            schedule.arrivals.begin());
        while (put.load() < due) {
            (void)buffer.statistics();
            std::this_thread::yield();
        }
        buffer.pull(block.data(), block.size(), t);
    }
    receiver.join();
    const jitter::JitterStatistics s = buffer.statistics();
    EXPECT_EQ(s.framesReceived + s.framesLate + s.framesDuplicate, schedule.arrivals.size());
    EXPECT_GT(s.framesDecoded, 2500u);
}

// A sender that restarts its sequence numbers and its clock (a new session on the same
// buffer) is followed once ResyncDrops of its frames in a row could not be placed.
TEST(JitterBuffer, FollowsASenderThatStartsAfresh) {
    jitter::JitterBuffer buffer;
    std::vector<std::int16_t> block(240);
    std::int64_t t = 0;
    auto run = [&](std::uint16_t firstSequence, std::uint32_t firstTimestamp, int frames) {
        for (int i = 0; i < frames; ++i, t += 15) {
            buffer.put(speechFrame(i), static_cast<std::uint16_t>(firstSequence + i),
                       firstTimestamp + static_cast<std::uint32_t>(i) * 240u, t);
            buffer.pull(block.data(), block.size(), t);
        }
    };
    run(1000, 5000000, 200);
    const std::uint64_t decodedBefore = buffer.statistics().framesDecoded;
    run(40000, 123, 400);
    const jitter::JitterStatistics s = buffer.statistics();
    EXPECT_EQ(s.framesLate + s.framesOverflow, static_cast<std::uint64_t>(jitter::ResyncDrops - 1));
    EXPECT_GE(s.framesDecoded - decodedBefore, 400u - jitter::ResyncDrops - 3);
    EXPECT_LE(s.currentDelayMs, s.targetDelayMs + 30);
}

TEST(JitterBuffer, ResetStartsANewStream) {
    const NetworkModel model = modelNamed("steady", 400);
    const Schedule schedule = makeSchedule(model);
    jitter::JitterBuffer buffer;
    std::vector<std::int16_t> first;
    std::vector<std::int16_t> second;
    for (std::vector<std::int16_t>* output : {&first, &second}) {
        buffer.reset();
        EXPECT_EQ(buffer.statistics().framesReceived, 0u);
        std::vector<std::int16_t> block(160);
        std::size_t next = 0;
        for (std::int64_t t = 0; t < 7000; t += 10) {
            while (next < schedule.arrivals.size() && schedule.arrivals[next].timeMs <= t) {
                putArrival(buffer, schedule.arrivals[next++]);
            }
            buffer.pull(block.data(), block.size(), t);
            output->insert(output->end(), block.begin(), block.end());
        }
    }
    EXPECT_EQ(first, second);
}

}  // namespace
}  // namespace nativeaudio::testing
