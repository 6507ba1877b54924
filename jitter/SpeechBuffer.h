#pragma once
// Decoded speech waiting to be played, with the last samples played kept just before it, so
// that a period can be repeated across the boundary between the two. Fixed memory.

#include <array>
#include <cstdint>

#include "jitter/JitterConstants.h"

namespace nativeaudio::jitter {

class SpeechBuffer {
public:
    SpeechBuffer() noexcept { clear(); }

    // No speech waiting, and silence as the speech played before.
    void clear() noexcept;

    [[nodiscard]] int pendingSamples() const noexcept { return pending_; }
    [[nodiscard]] int roomSamples() const noexcept { return PendingCapacity - pending_; }

    // The first sample waiting; HistorySamples played samples are readable before it, and
    // roomSamples() may be written after the waiting ones.
    [[nodiscard]] std::int16_t* pending() noexcept { return data_.data() + HistorySamples; }

    // Counts `count` more samples written after the waiting ones (at most roomSamples()).
    void grow(int count) noexcept { pending_ += count; }

    // Sets the count after the waiting samples were stretched in place (at most PendingCapacity).
    void resize(int count) noexcept { pending_ = count; }

    // Plays up to `count` waiting samples into `out`; returns how many.
    int play(std::int16_t* out, int count) noexcept;

private:
    std::array<std::int16_t, HistorySamples + PendingCapacity> data_{};
    int pending_ = 0;
};

}  // namespace nativeaudio::jitter
