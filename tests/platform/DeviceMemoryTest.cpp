/*
 * Checks MemoryBlock, a zero-filled byte buffer from the static allocate, and its size. Moving a
 * block hands over the same address and leaves the source empty, and free empties a block and may
 * be repeated. A request that cannot be met gives an empty block. ScopedAllocationFailure fails
 * allocations after a set count until it leaves scope.
 */
#include <gtest/gtest.h>

#include <algorithm>
#include <cstdint>
#include <limits>

#include "platform/DeviceMemory.h"

// Huge requests must come back empty instead of stopping a sanitizer build.
extern "C" const char* __asan_default_options() {
    return "allocator_may_return_null=1";
}
extern "C" const char* __tsan_default_options() {
    return "allocator_may_return_null=1";
}

namespace nativeaudio::platform {
namespace {

constexpr std::size_t DataSize = 1440;

TEST(MemoryBlock, IsZeroFilledAndKeepsItsAddressWhenMoved) {
    MemoryBlock block = MemoryBlock::allocate(DataSize);
    ASSERT_TRUE(block);
    EXPECT_EQ(block.size(), DataSize);
    EXPECT_TRUE(std::all_of(block.data(), block.data() + DataSize, [](std::byte b) { return b == std::byte{0}; }));
    std::byte* const address = block.data();
    MemoryBlock moved(std::move(block));
    EXPECT_EQ(moved.data(), address);
    EXPECT_FALSE(block);
}

TEST(MemoryBlock, FreeEmptiesTheBlock) {
    MemoryBlock block = MemoryBlock::allocate(DataSize);
    block.free();
    EXPECT_FALSE(block);
    EXPECT_EQ(block.size(), 0u);
    block.free();  // harmless twice
}

TEST(MemoryBlock, ARequestBeyondAllMemoryComesBackEmpty) {
    // Half of size_t's range cannot be allocated. The sanitizer options above let that failure
    // come back as an empty block.
    MemoryBlock block = MemoryBlock::allocate(std::numeric_limits<std::size_t>::max() / 2);
    EXPECT_FALSE(block);
    EXPECT_EQ(block.data(), nullptr);
}

// With two successes allowed, the third and fourth requests fail. Once failure leaves scope,
// allocation works again.
TEST(MemoryBlock, InjectedFailureLetsTheGivenNumberSucceed) {
    constexpr std::uint32_t Successes = 2;
    {
        ScopedAllocationFailure failure(Successes);
        EXPECT_TRUE(MemoryBlock::allocate(DataSize));
        EXPECT_TRUE(MemoryBlock::allocate(DataSize));
        EXPECT_FALSE(MemoryBlock::allocate(DataSize));
        EXPECT_FALSE(MemoryBlock::allocate(DataSize));
    }
    EXPECT_TRUE(MemoryBlock::allocate(DataSize));
}

}  // namespace
}  // namespace nativeaudio::platform
