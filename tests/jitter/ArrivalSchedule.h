#pragma once
// Arrival schedules for the jitter buffer tests: when each frame of a sender reaches the
// receiver over a made-up network (delay with jitter, loss, bursts of loss, reordering,
// duplicates, stalls, a sender clock that runs fast or slow), drawn from a seed so that every
// run sees the same schedule.

#include <algorithm>
#include <cmath>
#include <cstdint>
#include <random>
#include <string>
#include <vector>

namespace nativeaudio::testing {

struct NetworkModel {
    std::string name;
    int frames = 0;              // frames the sender sends, 15 ms each by its clock
    double jitterMs = 0.0;       // each delay is the base plus a uniform draw in +-jitterMs
    double lossRate = 0.0;       // share of frames lost
    int burstMin = 1;            // frames lost in a row per loss, from burstMin
    int burstMax = 1;            // to burstMax
    double reorderRate = 0.0;    // share of frames held back behind the next ones
    double duplicateRate = 0.0;  // share of frames that arrive twice
    int stallEveryMs = 0;        // a stall begins every this many ms (0: none)
    int stallMs = 0;             // and holds every frame sent during it until it ends
    double clockSkew = 0.0;      // sender clock rate minus one (+0.001: 0.1 % fast)
    std::uint32_t seed = 1;
};

struct Arrival {
    std::int64_t timeMs = 0;
    int frame = 0;  // index of the frame sent; sequence and timestamp follow from it
};

struct Schedule {
    std::vector<Arrival> arrivals;  // in order of arrival time
    std::vector<bool> lost;         // per frame sent
    int duplicates = 0;
    std::vector<std::int64_t> stallEndsMs;
};

inline constexpr int ScheduleFrameMs = 15;
inline constexpr double ScheduleBaseDelayMs = 40.0;
inline constexpr double ReorderHoldMs = 25.0;   // a held-back frame arrives this much later
inline constexpr double DuplicateLagMs = 30.0;  // a second copy comes up to this much later

inline double sendTimeMs(const NetworkModel& model, int frame) {
    return frame * ScheduleFrameMs / (1.0 + model.clockSkew);
}

inline Schedule makeSchedule(const NetworkModel& model) {
    std::mt19937 random(model.seed);
    std::uniform_real_distribution<double> unit(0.0, 1.0);
    Schedule schedule;
    schedule.lost.assign(static_cast<std::size_t>(model.frames), false);
    const double meanBurst = (model.burstMin + model.burstMax) / 2.0;
    for (int frame = 0; frame < model.frames; ++frame) {
        if (unit(random) < model.lossRate / meanBurst) {
            const int burst = model.burstMin + static_cast<int>(unit(random) * (model.burstMax - model.burstMin + 1));
            for (int k = 0; k < burst && frame + k < model.frames; ++k) {
                schedule.lost[static_cast<std::size_t>(frame + k)] = true;
            }
            frame += burst - 1;
        }
    }
    for (int frame = 0; frame < model.frames; ++frame) {
        const double sent = sendTimeMs(model, frame);
        double arrival = sent + ScheduleBaseDelayMs + model.jitterMs + (2.0 * unit(random) - 1.0) * model.jitterMs;
        if (unit(random) < model.reorderRate) {
            arrival += ReorderHoldMs;
        }
        if (model.stallEveryMs > 0) {
            const double stallStart = std::floor(sent / model.stallEveryMs) * model.stallEveryMs;
            if (stallStart > 0 && sent < stallStart + model.stallMs) {
                arrival = std::max(arrival, stallStart + model.stallMs + ScheduleBaseDelayMs);
            }
        }
        const bool duplicate = unit(random) < model.duplicateRate;
        if (schedule.lost[static_cast<std::size_t>(frame)]) {
            continue;
        }
        schedule.arrivals.push_back({static_cast<std::int64_t>(arrival), frame});
        if (duplicate) {
            schedule.arrivals.push_back({static_cast<std::int64_t>(arrival + unit(random) * DuplicateLagMs), frame});
            ++schedule.duplicates;
        }
    }
    std::stable_sort(schedule.arrivals.begin(), schedule.arrivals.end(),
                     [](const Arrival& a, const Arrival& b) { return a.timeMs < b.timeMs; });
    if (model.stallEveryMs > 0) {
        const double endMs = sendTimeMs(model, model.frames);
        for (double start = model.stallEveryMs; start < endMs; start += model.stallEveryMs) {
            schedule.stallEndsMs.push_back(static_cast<std::int64_t>(start + model.stallMs + ScheduleBaseDelayMs));
        }
    }
    return schedule;
}

inline int lostCount(const Schedule& schedule) {
    return static_cast<int>(std::count(schedule.lost.begin(), schedule.lost.end(), true));
}

}  // namespace nativeaudio::testing
