#pragma once

#include <cstddef>
#include <cstdint>

namespace nativeaudio::platform {

// A zero-filled block of memory for sound-device buffers and their
// descriptors. It stays at one address from allocation until it is freed
// (destruction or free()). Allocation never throws: a block that could not be
// had is empty (data() is null). Move-only.
//
// To keep a WaveBuffer in a block, construct it there:
//   auto block = MemoryBlock::allocate(sizeof(WaveBuffer));
//   WaveBuffer* header = block ? new (block.data()) WaveBuffer{} : nullptr;
// (WaveBuffer is trivially destructible, so freeing the block is enough.)
class MemoryBlock {
public:
    static MemoryBlock allocate(std::size_t size) noexcept;

    MemoryBlock() noexcept = default;
    ~MemoryBlock();
    MemoryBlock(MemoryBlock&& other) noexcept;
    MemoryBlock& operator=(MemoryBlock&& other) noexcept;
    MemoryBlock(const MemoryBlock&) = delete;
    MemoryBlock& operator=(const MemoryBlock&) = delete;

    std::byte* data() const noexcept { return data_; }
    std::size_t size() const noexcept { return size_; }
    explicit operator bool() const noexcept { return data_ != nullptr; }

    void free() noexcept;

private:
    MemoryBlock(std::byte* data, std::size_t size) noexcept : data_(data), size_(size) {}
    std::byte* data_ = nullptr;
    std::size_t size_ = 0;
};

// For tests: while an object of this class lives, MemoryBlock::allocate lets
// the first `successes` allocations (counted process-wide from construction)
// succeed and makes every later one fail, as if memory had run out.
class ScopedAllocationFailure {
public:
    explicit ScopedAllocationFailure(std::uint32_t successes) noexcept;
    ~ScopedAllocationFailure();
    ScopedAllocationFailure(const ScopedAllocationFailure&) = delete;
    ScopedAllocationFailure& operator=(const ScopedAllocationFailure&) = delete;
};

}  // namespace nativeaudio::platform
