/*
 * Keeps recorded blocks in a ring addressed by two counts that only grow. offer writes at written_
 * and take reads at read_, and each count modulo PcmTapBlocks picks the slot. The writer drops and
 * counts a block when the counts are a full ring apart, and readBusy_ lets in one reader at a
 * time.
 */
#include "queues/PcmTap.h"

#include <cstring>

namespace nativeaudio {

namespace {

constexpr std::size_t BlockBytes = RecordBlockSamples * sizeof(std::int16_t);

}  // namespace

std::int16_t* PcmTap::slot(std::array<std::int16_t, PcmTapBlocks * RecordBlockSamples>& samples,
                           std::uint64_t index) noexcept {
    // With four slots, block 5 lands in slot 1, which starts at sample 720.
    return samples.data() + (index % PcmTapBlocks) * RecordBlockSamples;
}

void PcmTap::offer(const std::int16_t* samples) noexcept {
    const std::uint64_t written = written_.load(std::memory_order_relaxed);
    // The acquire load ensures the reader has finished copying a slot before it is overwritten.
    // written never falls behind read, so the difference is the number of filled slots.
    if (written - read_.load(std::memory_order_acquire) >= PcmTapBlocks) {
        dropped_.fetch_add(1, std::memory_order_relaxed);
        return;
    }
    std::memcpy(slot(samples_, written), samples, BlockBytes);
    written_.store(written + 1, std::memory_order_release);
}

bool PcmTap::take(std::int16_t* out) noexcept {
    // A reader that finds another at work returns false at once instead of waiting.
    if (!readBusy_.tryAcquire()) {
        return false;
    }
    const std::uint64_t read = read_.load(std::memory_order_relaxed);
    const bool taken = written_.load(std::memory_order_acquire) != read;
    if (taken) {
        std::memcpy(out, slot(samples_, read), BlockBytes);
        // Releases the slot to the writer only once its samples are copied.
        read_.store(read + 1, std::memory_order_release);
    }
    readBusy_.release();
    return taken;
}

}  // namespace nativeaudio
