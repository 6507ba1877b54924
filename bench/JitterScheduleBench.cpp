// Runs the jitter buffer through each test network in simulated time and prints a table:
// the delay it added beyond the network's fastest transit (mean and largest after the first
// second), its target, late and concealed frames against those lost, and the time-stretching.
//   jitter_schedule_bench [SPEECH_DIR]

#include <algorithm>
#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <string>

#include "JitterSimulation.h"
#include "NetworkModels.h"

// A folder given as the first argument overrides the environment. Otherwise the default folder is
// used only when none is set.
int main(int argc, char** argv) {
    using namespace nativeaudio::testing;
    if (argc > 1) {
        setenv("NATIVEAUDIO_SPEECH_DIR", argv[1], 1);
    } else if (std::getenv("NATIVEAUDIO_SPEECH_DIR") == nullptr) {
        setenv("NATIVEAUDIO_SPEECH_DIR", NATIVEAUDIO_DEFAULT_SPEECH_DIR, 1);
    }
    std::printf("%-24s %8s %6s %6s %8s %7s %6s %6s %9s %9s %9s %9s\n", "network", "delay ms", "min", "max", "target",
                "late %", "lost", "concl", "compr ms", "expand ms", "underrun", "regain ms");
    for (const NetworkModel& model : networkModels()) {
        const Schedule schedule = makeSchedule(model);
        const SimulationResult run = simulate(model, schedule, false);
        double sum = 0.0;
        double targetSum = 0.0;
        int count = 0;
        int largest = 0;
        // Starts at INT32_MAX so the first record in the window replaces it.
        int smallest = INT32_MAX;
        for (const PullRecord& record : run.trace) {
            // Only records from 1000 ms up to the send time of the last frame count. This leaves
            // out the start-up fill and the drain after sending stops.
            if (record.timeMs < 1000 || static_cast<double>(record.timeMs) > sendTimeMs(model, model.frames)) {
                continue;
            }
            sum += record.currentDelayMs;
            targetSum += record.targetDelayMs;
            largest = std::max(largest, record.currentDelayMs);
            smallest = std::min(smallest, record.currentDelayMs);
            ++count;
        }
        const auto& s = run.statistics;
        // Late frames are a share of the frames that arrived, meaning the model's frames minus
        // those the schedule loses.
        const double arrived = static_cast<double>(model.frames - lostCount(schedule));
        const std::vector<std::int64_t> regains = regainTimesMs(run, schedule);
        // Reports the longest regain time, or 0 when regainTimesMs finds none.
        const std::int64_t regain = regains.empty() ? 0 : *std::max_element(regains.begin(), regains.end());
        // Sample counts are divided by 16 to print the millisecond columns, so 16 samples make one
        // millisecond.
        std::printf("%-24s %8.1f %6d %6d %8.1f %7.2f %6d %6llu %9.0f %9.0f %9.0f %9lld\n", model.name.c_str(),
                    sum / count, smallest, largest, targetSum / count,
                    100.0 * static_cast<double>(s.framesLate) / arrived, lostCount(schedule),
                    static_cast<unsigned long long>(s.framesConcealed), static_cast<double>(s.samplesCompressed) / 16.0,
                    static_cast<double>(s.samplesExpanded) / 16.0, static_cast<double>(s.underrunSamples) / 16.0,
                    static_cast<long long>(regain));
    }
    return 0;
}
