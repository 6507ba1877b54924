#pragma once

#include <array>
#include <atomic>
#include <cstdint>

#include "queues/AudioConstants.h"
#include "queues/BusyFlag.h"

namespace nativeaudio {

// The samples of each recorded block as it is encoded, kept for a reader
// (the Java package's PCM listener) beside the frames: a ring of
// PcmTapBlocks blocks of 720 samples. The encoding side offers each block
// and never waits: a block that finds the ring full is dropped and counted.
//
// One writer at a time (the record queue's consumer, under its transfer
// flag) and one reader at a time (under `readBusy`; a second reader at the
// same moment is refused). The counts only grow; a count's store releases
// the samples it covers and its load acquires them.
class PcmTap {
public:
    PcmTap() noexcept = default;
    PcmTap(const PcmTap&) = delete;
    PcmTap& operator=(const PcmTap&) = delete;

    // Writer: copies the 720 samples, or drops them when the ring is full.
    void offer(const std::int16_t* samples) noexcept;
    // Reader: the oldest block into out[0..719]; false (out untouched) when
    // there is none or another reader is at work.
    bool take(std::int16_t* out) noexcept;
    // Blocks dropped for a full ring since the tap was made.
    std::uint32_t droppedBlocks() const noexcept { return dropped_.load(std::memory_order_relaxed); }

private:
    static std::int16_t* slot(std::array<std::int16_t, PcmTapBlocks * RecordBlockSamples>& samples,
                              std::uint64_t index) noexcept;

    std::array<std::int16_t, PcmTapBlocks * RecordBlockSamples> samples_{};
    std::atomic<std::uint64_t> written_{0};
    std::atomic<std::uint64_t> read_{0};
    std::atomic<std::uint32_t> dropped_{0};
    BusyFlag readBusy_;
};

}  // namespace nativeaudio
