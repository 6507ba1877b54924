/*
 * Implements MemoryBlock on the system allocator, plus a process-wide counter that
 * ScopedAllocationFailure sets to make allocation fail on demand. allocate consults that counter
 * before asking the system for memory. Moves hand the pointer over and leave the source empty, and
 * free() gives the memory back and empties the block.
 */
#include "platform/DeviceMemory.h"

#include <algorithm>
#include <atomic>
#include <utility>

#include "platform/SystemMemory.h"

namespace nativeaudio::platform {

namespace {

// The counter's value while no ScopedAllocationFailure lives: every allocation goes to the system.
constexpr std::int64_t NoInjectedFailure = -1;
// An empty request still yields a distinct block.
constexpr std::size_t SmallestBlock = 1;

// Allocations still allowed while a ScopedAllocationFailure lives.
std::atomic<std::int64_t> allowedAllocations{NoInjectedFailure};

// A compare-exchange loop lets concurrent allocations each take one of the allowed successes; on a
// lost race `allowed` is reloaded and checked again. Example: with 2 allowed, two calls take it
// 2→1→0 and succeed, and the third sees 0 and fails.
bool injectedFailure() noexcept {
    std::int64_t allowed = allowedAllocations.load(std::memory_order_relaxed);
    for (;;) {
        if (allowed == NoInjectedFailure) {
            return false;
        }
        if (allowed == 0) {
            return true;
        }
        if (allowedAllocations.compare_exchange_weak(allowed, allowed - 1, std::memory_order_relaxed)) {
            return false;
        }
    }
}

}  // namespace

MemoryBlock MemoryBlock::allocate(std::size_t size) noexcept {
    if (injectedFailure()) {
        return MemoryBlock();
    }
    // A zero-byte request still gets one byte, so the block is not null, but size() reports the 0
    // asked for.
    void* memory = allocateSystemMemory(std::max(size, SmallestBlock));
    if (memory == nullptr) {
        return MemoryBlock();
    }
    return MemoryBlock(static_cast<std::byte*>(memory), size);
}

MemoryBlock::~MemoryBlock() {
    free();
}

MemoryBlock::MemoryBlock(MemoryBlock&& other) noexcept
    : data_(std::exchange(other.data_, nullptr)), size_(std::exchange(other.size_, 0)) {}

MemoryBlock& MemoryBlock::operator=(MemoryBlock&& other) noexcept {
    // Guards self-move, where free() would release the very memory being moved in.
    if (this != &other) {
        free();
        data_ = std::exchange(other.data_, nullptr);
        size_ = std::exchange(other.size_, 0);
    }
    return *this;
}

void MemoryBlock::free() noexcept {
    freeSystemMemory(std::exchange(data_, nullptr));
    size_ = 0;
}

ScopedAllocationFailure::ScopedAllocationFailure(std::uint32_t successes) noexcept {
    allowedAllocations.store(successes, std::memory_order_relaxed);
}

ScopedAllocationFailure::~ScopedAllocationFailure() {
    allowedAllocations.store(NoInjectedFailure, std::memory_order_relaxed);
}

}  // namespace nativeaudio::platform
