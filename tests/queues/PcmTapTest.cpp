#include "queues/PcmTap.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <array>
#include <atomic>
#include <cstdint>
#include <thread>

// The PCM tap's hand-over between the encoding thread and its reader, run at once on two
// threads (also under the thread checker): every block arrives whole, in order, once,
// or is counted as dropped.

namespace nativeaudio {
namespace {

using Block = std::array<std::int16_t, RecordBlockSamples>;

Block blockOf(std::int16_t value) {
    Block block{};
    block.fill(value);
    return block;
}

TEST(PcmTapTest, EveryBlockArrivesWholeInOrderOnceOrIsCountedAsDropped) {
    constexpr int Blocks = 5000;
    PcmTap tap;
    std::atomic<bool> written{false};
    std::thread writer([&] {
        for (int i = 1; i <= Blocks; ++i) {
            const Block block = blockOf(static_cast<std::int16_t>(i % 30000));
            tap.offer(block.data());
        }
        written.store(true);
    });
    int taken = 0;
    int last = 0;
    Block out{};
    for (;;) {
        const bool done = written.load();
        while (tap.take(out.data())) {
            const int value = out[0];
            ASSERT_TRUE(std::all_of(out.begin(), out.end(), [&](std::int16_t s) { return s == value; }))
                << "a block mixed with another";
            ASSERT_GT(value, last) << "a block out of order or twice";
            last = value;
            ++taken;
        }
        if (done) {
            break;
        }
        std::this_thread::yield();
    }
    writer.join();
    EXPECT_EQ(taken + static_cast<int>(tap.droppedBlocks()), Blocks);
}

}  // namespace
}  // namespace nativeaudio
