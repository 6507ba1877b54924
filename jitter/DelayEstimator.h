#pragma once
// Measures the network's jitter from each frame's arrival time against its sender
// timestamp and derives how long frames must wait to play in time.
//
// A frame's transit is its arrival time minus its sender timestamp (both in samples; the
// two clocks' offset is unknown and cancels out). The fastest transit of the last few
// seconds is the floor; a frame's relative delay is its transit above the floor. A histogram
// of relative delays that forgets old arrivals gives the delay that all but LateFraction of
// frames stay within: the target rises within a few late frames and falls over seconds. A
// stall (no arrival for StallGapSamples) is not jitter: the frames held up by it are left out
// of the histogram, so that its delay is regained instead of kept. The floor's window
// follows a sender clock that runs fast or slow. Fixed memory; not thread-safe by itself.

#include <array>
#include <cstdint>

#include "jitter/JitterConstants.h"

namespace nativeaudio::jitter {

class DelayEstimator {
public:
    DelayEstimator() noexcept { reset(); }

    void reset() noexcept;

    // Records one frame: its sender timestamp and arrival time, both in samples.
    void recordArrival(std::int64_t senderSamples, std::int64_t arrivalSamples) noexcept;

    [[nodiscard]] bool hasArrivals() const noexcept { return arrivals_ > 0; }

    // The fastest transit of the window: arrival minus sender time of a frame that met no delay.
    [[nodiscard]] std::int64_t transitFloor() const noexcept { return floor_; }

    // The relative delay within which all but LateFraction of recent frames arrived, in samples.
    [[nodiscard]] int jitterDelaySamples() const noexcept { return quantileBin_ * HistogramBinSamples; }

private:
    void advanceFloorWindow(std::int64_t arrivalSamples) noexcept;
    void recordRelativeDelay(std::int64_t relativeSamples) noexcept;
    [[nodiscard]] int quantileBin() const noexcept;

    std::array<std::int64_t, FloorBuckets> bucketFloor_{};
    std::array<double, HistogramBins> histogram_{};
    std::int64_t bucketStart_ = 0;
    std::int64_t floor_ = 0;
    std::int64_t lastArrival_ = 0;
    std::int64_t stallBacklogEnd_ = 0;
    std::uint64_t arrivals_ = 0;
    int bucket_ = 0;
    int quantileBin_ = 0;
};

}  // namespace nativeaudio::jitter
