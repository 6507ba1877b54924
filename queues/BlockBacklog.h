#pragma once

#include <atomic>
#include <cstdint>

#include "platform/DeviceMemory.h"

namespace nativeaudio {

// Recorded blocks of 720 samples kept behind the record queue's ten slots, in
// order: sound the capture engine took from the sound system faster than the
// consumer encodes it (after the process stood still, or at a stop that keeps
// what the sound system held). A ring of RecordBacklogBlocks blocks whose
// memory is had when the first block needs it and kept until release().
//
// One producer (the capture thread) and one consumer at a time (under the
// record queue's transfer flag). The counts only grow; a count's store
// releases the samples it covers and its load acquires them.
class BlockBacklog {
public:
    BlockBacklog() noexcept = default;
    BlockBacklog(const BlockBacklog&) = delete;
    BlockBacklog& operator=(const BlockBacklog&) = delete;

    // Producer: copies the 720 samples in; false when the ring is full or its
    // memory could not be had.
    [[nodiscard]] bool push(const std::int16_t* samples) noexcept;
    // Consumer: the oldest block, valid until pop(); null when there is none.
    [[nodiscard]] const std::int16_t* oldest() const noexcept;
    void pop() noexcept;
    [[nodiscard]] bool isEmpty() const noexcept;
    // Forgets every block and frees the memory; neither side may run meanwhile.
    void release() noexcept;

private:
    std::int16_t* slot(std::uint64_t index) const noexcept;

    // Owned by the producer; the consumer reaches it through `blocks_`.
    platform::MemoryBlock memory_;
    std::atomic<std::int16_t*> blocks_{nullptr};
    std::atomic<std::uint64_t> written_{0};
    std::atomic<std::uint64_t> read_{0};
};

}  // namespace nativeaudio
