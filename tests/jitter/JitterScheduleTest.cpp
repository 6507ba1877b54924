// The jitter buffer against the schedules of made-up networks, in simulated time: each
// network's target delay stays near what its jitter needs, few frames come late, every lost
// or late frame is concealed once, duplicates are dropped, stalls are regained within 3 s,
// and the delay keeps within 30 ms of the target, a sender clock 0.1 % fast or slow included.

#include <gtest/gtest.h>

#include <algorithm>
#include <cstdint>
#include <ostream>
#include <string>

#include "JitterSimulation.h"
#include "NetworkModels.h"

namespace nativeaudio::testing {

void PrintTo(const NetworkModel& model, std::ostream* out) {
    *out << model.name;
}

namespace {

constexpr int DelayToleranceMs = 30;
constexpr std::int64_t RegainLimitMs = 3000;
constexpr double LateShareLimit = 0.02;
constexpr std::int64_t WarmUpMs = 1000;

// The largest mean target each network's jitter justifies: its spread, one pull (10 ms) and
// a few ms of histogram resolution; never less than the buffer's least target (20 ms).
int targetLimitMs(const NetworkModel& model) {
    const double needed = 2 * model.jitterMs + (model.reorderRate > 0 ? ReorderHoldMs : 0.0) + 10 + 5;
    return static_cast<int>(std::max(needed, 25.0));
}

// Frames lost from the first frame that arrived to the last one.
int lostWithinStream(const Schedule& schedule) {
    const auto first = std::find(schedule.lost.begin(), schedule.lost.end(), false);
    const auto last = std::find(schedule.lost.rbegin(), schedule.lost.rend(), false).base();
    return static_cast<int>(std::count(first, last, true));
}

class Network : public ::testing::TestWithParam<NetworkModel> {};

TEST_P(Network, KeepsItsDelayAndCountsWhatHappened) {
    const NetworkModel& model = GetParam();
    const Schedule schedule = makeSchedule(model);
    const SimulationResult run = simulate(model, schedule, false);
    const jitter::JitterStatistics& s = run.statistics;
    SCOPED_TRACE(model.name);

    const int arrived = model.frames - lostCount(schedule);
    EXPECT_LE(static_cast<double>(s.framesLate), LateShareLimit * arrived);
    EXPECT_EQ(s.framesDuplicate, static_cast<std::uint64_t>(schedule.duplicates));
    // Each lost or late frame is concealed once; but frames sent before the one playout starts
    // with may come after it, late without a turn: at most the jitter's span of frames.
    const std::uint64_t missing = static_cast<std::uint64_t>(lostWithinStream(schedule)) + s.framesLate;
    EXPECT_LE(s.framesConcealed, missing);
    EXPECT_GE(s.framesConcealed + static_cast<std::uint64_t>(2 * model.jitterMs / ScheduleFrameMs), missing);
    EXPECT_EQ(s.framesDecoded + s.framesLate, static_cast<std::uint64_t>(arrived));
    EXPECT_EQ(s.framesOverflow, 0u);

    const auto sendingEndsMs = static_cast<std::int64_t>(sendTimeMs(model, model.frames));
    double targetSum = 0.0;
    int count = 0;
    int outside = 0;
    for (const PullRecord& record : run.trace) {
        if (record.timeMs < WarmUpMs || record.timeMs > sendingEndsMs) {
            continue;
        }
        targetSum += record.targetDelayMs;
        ++count;
        outside += std::abs(record.currentDelayMs - record.targetDelayMs) > DelayToleranceMs ? 1 : 0;
    }
    EXPECT_LE(targetSum / count, targetLimitMs(model));
    if (model.stallEveryMs == 0) {
        EXPECT_EQ(outside, 0) << "pulls with the delay more than " << DelayToleranceMs << " ms off the target";
    }
    for (const std::int64_t regain : regainTimesMs(run, schedule)) {
        EXPECT_LE(regain, RegainLimitMs);
    }
}

INSTANTIATE_TEST_SUITE_P(Schedules, Network, ::testing::ValuesIn(networkModels()),
                         [](const ::testing::TestParamInfo<NetworkModel>& param) {
                             std::string name = param.param.name;
                             std::replace(name.begin(), name.end(), '.', '_');
                             return name;
                         });

}  // namespace
}  // namespace nativeaudio::testing
