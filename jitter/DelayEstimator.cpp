/*
 * Turns each frame's sender timestamp and arrival time into a jitter delay. recordArrival moves a
 * ring of per-bucket minimum transits forward and takes the smallest as floor_. It then feeds the
 * transit above that floor into a decaying histogram and caches the histogram's quantile bin in
 * quantileBin_, so jitterDelaySamples costs nothing to read. A stall sets stallBacklogEnd_; until
 * then, arrivals whose delay exceeds the current quantile are kept out of the histogram.
 */
#include "jitter/DelayEstimator.h"

#include <algorithm>
#include <limits>

namespace nativeaudio::jitter {

namespace {
// As the largest int64 it never wins std::min, so an empty bucket cannot lower the floor; the
// current bucket always gets a real transit before floor_ is taken.
constexpr std::int64_t NoTransit = std::numeric_limits<std::int64_t>::max();
}

// With arrivals_ at zero the next arrival restarts the floor window and skips stall detection;
// quantileBin_ at zero makes the jitter delay 0 until a delay is recorded.
void DelayEstimator::reset() noexcept {
    bucketFloor_.fill(NoTransit);
    histogram_.fill(0.0);
    bucketStart_ = 0;
    floor_ = 0;
    lastArrival_ = 0;
    stallBacklogEnd_ = 0;
    arrivals_ = 0;
    bucket_ = 0;
    quantileBin_ = 0;
}

void DelayEstimator::advanceFloorWindow(std::int64_t arrivalSamples) noexcept {
    if (arrivals_ == 0 || arrivalSamples < bucketStart_ ||
        arrivalSamples - bucketStart_ >= std::int64_t{FloorBuckets} * FloorBucketSamples) {
        // First arrival, silence longer than the window, or a clock that went back: start afresh.
        bucketFloor_.fill(NoTransit);
        bucketStart_ = arrivalSamples;
        return;
    }
    // Each whole bucket width passed opens the next ring bucket, emptied: an arrival 2.5 widths
    // after bucketStart_ opens two buckets and leaves bucketStart_ half a width behind it.
    while (arrivalSamples - bucketStart_ >= FloorBucketSamples) {
        bucket_ = (bucket_ + 1) % FloorBuckets;
        bucketFloor_[bucket_] = NoTransit;
        bucketStart_ += FloorBucketSamples;
    }
}

void DelayEstimator::recordArrival(std::int64_t senderSamples, std::int64_t arrivalSamples) noexcept {
    const std::int64_t gap = arrivalSamples - lastArrival_;
    if (arrivals_ > 0 && gap >= StallGapSamples) {
        // The backlog lasts as long again as the gap: a 300 ms gap ending at t marks arrivals
        // until t + 300 ms as possibly held up by the stall.
        stallBacklogEnd_ = arrivalSamples + gap;
    }
    advanceFloorWindow(arrivalSamples);
    const std::int64_t transit = arrivalSamples - senderSamples;
    bucketFloor_[bucket_] = std::min(bucketFloor_[bucket_], transit);
    floor_ = *std::min_element(bucketFloor_.begin(), bucketFloor_.end());
    lastArrival_ = std::max(lastArrival_, arrivalSamples);
    ++arrivals_;

    // Never negative, since floor_ is at most this frame's transit, which the current bucket
    // already holds.
    const std::int64_t relative = transit - floor_;
    // Compared with the quantile from before this arrival, so backlog frames within the existing
    // target still count as jitter.
    const bool heldUpByStall = arrivalSamples < stallBacklogEnd_ && relative > jitterDelaySamples();
    if (!heldUpByStall) {
        recordRelativeDelay(relative);
    }
}

void DelayEstimator::recordRelativeDelay(std::int64_t relativeSamples) noexcept {
    const auto bin =
        static_cast<std::size_t>(std::min<std::int64_t>(relativeSamples / HistogramBinSamples, HistogramBins - 1));
    // Starting from empty, the total weight after n arrivals is 1 - HistogramForgetting^n, so
    // recent arrivals weigh most and the total approaches 1.
    for (double& weight : histogram_) {
        weight *= HistogramForgetting;
    }
    histogram_[bin] += 1.0 - HistogramForgetting;
    quantileBin_ = quantileBin();
}

int DelayEstimator::quantileBin() const noexcept {
    double total = 0.0;
    for (const double weight : histogram_) {
        total += weight;
    }
    // The lowest bin with no more than LateFraction of the weight above it; a delay at the
    // bin's upper edge covers the bin itself.
    double above = total;
    // Were LateFraction 0.25 with weights 0.5, 0.3, 0.2 in bins 0 to 2: after bin 0, 0.5 remains
    // above; after bin 1, 0.2 <= 0.25, so 2 is returned.
    for (int bin = 0; bin < HistogramBins; ++bin) {
        above -= histogram_[bin];
        if (above <= LateFraction * total) {
            return bin + 1;
        }
    }
    return HistogramBins;
}

}  // namespace nativeaudio::jitter
