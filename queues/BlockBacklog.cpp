/*
 * A single-producer, single-consumer ring of fixed-size sample blocks, indexed by two counts that
 * only grow. push checks the gap between the counts against the capacity and gets the memory on
 * its first call. It then copies a block in and publishes it by storing written_. oldest and pop
 * read and then free the slot at read_. release returns everything to its empty start.
 */
#include "queues/BlockBacklog.h"

#include <cstring>

#include "queues/AudioConstants.h"

namespace nativeaudio {

namespace {

constexpr std::size_t BlockBytes = RecordBlockSamples * sizeof(std::int16_t);

}  // namespace

std::int16_t* BlockBacklog::slot(std::uint64_t index) const noexcept {
    // The counts never wrap, so the slot is the count modulo the ring size: with 8 blocks, count
    // 10 lands in slot 2. The acquire load pairs with the producer's release store of the memory.
    return blocks_.load(std::memory_order_acquire) + (index % RecordBacklogBlocks) * RecordBlockSamples;
}

bool BlockBacklog::push(const std::int16_t* samples) noexcept {
    const std::uint64_t written = written_.load(std::memory_order_relaxed);
    // Unsigned difference of the counts is the number of blocks held. The acquire on read_ makes
    // sure the consumer has finished with the slot before it is overwritten.
    if (written - read_.load(std::memory_order_acquire) >= RecordBacklogBlocks) {
        return false;
    }
    // Only the producer allocates, and publishes the memory before the first
    // count that covers it.
    if (!memory_) {
        memory_ = platform::MemoryBlock::allocate(RecordBacklogBlocks * BlockBytes);
        if (!memory_) {
            return false;
        }
        blocks_.store(reinterpret_cast<std::int16_t*>(memory_.data()), std::memory_order_release);
    }
    std::memcpy(slot(written), samples, BlockBytes);
    // The release store makes the copied samples, and on the first push the memory, visible to a
    // consumer that acquires this count.
    written_.store(written + 1, std::memory_order_release);
    return true;
}

const std::int16_t* BlockBacklog::oldest() const noexcept {
    const std::uint64_t read = read_.load(std::memory_order_relaxed);
    // A differing count means at least one published block; its acquire makes the slot's samples
    // readable.
    return written_.load(std::memory_order_acquire) != read ? slot(read) : nullptr;
}

void BlockBacklog::pop() noexcept {
    // Gives the slot back to the producer only once its samples were used.
    read_.store(read_.load(std::memory_order_relaxed) + 1, std::memory_order_release);
}

bool BlockBacklog::isEmpty() const noexcept {
    return written_.load(std::memory_order_acquire) == read_.load(std::memory_order_acquire);
}

void BlockBacklog::release() noexcept {
    blocks_.store(nullptr);
    memory_.free();
    written_.store(0);
    read_.store(0);
}

}  // namespace nativeaudio
