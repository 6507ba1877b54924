/*
 * Runs the queues across real threads. In the record cases, a producer pushes Blocks blocks and is
 * throttled by a shared atomic count of taken blocks, so the ring never overflows, while one or
 * two consumers pop encoded frames. The single-consumer output must equal a fresh encoding of the
 * whole signal, and with two consumers each block must be taken exactly once. In the play case, an
 * engine thread pops continuously while one thread pushes and another flushes; afterwards a flush
 * and a single marked piece must come out alone.
 */
#include <gtest/gtest.h>

#include <atomic>
#include <thread>
#include <vector>

#include "support/CoreTestSupport.h"
#include "support/ControllerTestView.h"

// The queues between real threads: the slot-count hand-over, several Java
// threads on one queue, and a flush while the playback engine takes blocks.

namespace nativeaudio {
namespace {

using testing::testSignal;

// Sixty blocks against ten slots, so the producer has to wait for the consumers several times.
constexpr std::size_t Blocks = 60;

class QueueHandOverTest : public testing::SimulatedControllerTest {
protected:
    RecordQueue& records() { return inside(*controller).recordQueue(); }
    PlayQueue& plays() { return inside(*controller).playQueue(); }

    // Pushes every block of `pcm`, never more than the ring holds, so none is dropped.
    std::thread produceBlocks(const std::vector<std::int16_t>& pcm, const std::atomic<std::size_t>& taken) {
        // Captures pcm and taken by reference; each caller joins the thread before they leave
        // scope.
        return std::thread([&] {
            for (std::size_t i = 0; i < Blocks; ++i) {
                // i - taken is the number of blocks in flight; it cannot wrap, because taken never
                // passes the number pushed.
                while (i - taken.load() >= static_cast<std::size_t>(QueueSlots)) {
                    std::this_thread::yield();
                }
                records().pushBlock(&pcm[i * RecordBlockSamples]);
            }
        });
    }
};

TEST_F(QueueHandOverTest, RecordQueueHandsOverEveryBlockInOrder) {
    ASSERT_TRUE(records().prepare(RecordBlockSamples));
    const auto pcm = testSignal(Blocks * RecordBlockSamples, 31);
    std::atomic<std::size_t> taken{0};
    std::thread producer = produceBlocks(pcm, taken);
    std::vector<std::uint8_t> encoded(Blocks * RecordBlockBytes);
    while (taken.load() < Blocks) {
        // Indexing by taken puts each block at its stream position; only this thread increments
        // taken here, so the order is checked.
        if (records().popFrames(&encoded[taken.load() * RecordBlockBytes])) {
            taken.fetch_add(1);
        }
    }
    producer.join();
    EXPECT_EQ(encoded, testing::encodeWithFreshCodec(pcm));
}

// Two consumers race on popFrames. Only the total is checked: each successful pop adds one, so a
// block handed out twice would push the count past Blocks.
TEST_F(QueueHandOverTest, TwoJavaThreadsTakeEachBlockOnce) {
    ASSERT_TRUE(records().prepare(RecordBlockSamples));
    const auto pcm = testSignal(Blocks * RecordBlockSamples, 32);
    std::atomic<std::size_t> taken{0};
    std::thread producer = produceBlocks(pcm, taken);
    const auto consume = [&] {
        std::uint8_t block[RecordBlockBytes];
        while (taken.load() < Blocks) {
            if (inside(*controller).recordQueue().popFrames(block)) {
                taken.fetch_add(1);
            }
        }
    };
    std::thread first(consume);
    std::thread second(consume);
    producer.join();
    first.join();
    second.join();
    std::uint8_t block[RecordBlockBytes];
    EXPECT_EQ(taken.load(), Blocks);
    // With all threads joined, a leftover block would show as a successful pop.
    EXPECT_FALSE(records().popFrames(block)) << "no block was handed out twice or kept";
}

TEST_F(QueueHandOverTest, FlushWhileTheEngineTakesBlocksRestartsCleanly) {
    ASSERT_TRUE(plays().prepare(PlaySlotSamples));
    plays().reset();
    const auto piece = testing::encodeWithFreshCodec(testSignal(codec::FrameSamples, 33));
    const auto marker = testing::encodeWithFreshCodec(testSignal(codec::FrameSamples, 34));
    const auto pieceLength = static_cast<std::int32_t>(piece.size());

    std::atomic<bool> running{true};
    // The pop results are ignored: the race only has to end without a fault and leave a consistent
    // queue.
    std::thread engine([&] {
        std::vector<std::int16_t> block(PlaySlotSamples);
        std::int16_t count = 0;
        bool last = false;
        while (running.load()) {
            plays().popBlock(block.data(), count, last);
        }
    });
    std::thread java([&] {
        for (int i = 0; i < 2000; ++i) {
            plays().pushBytes(piece.data(), pieceLength, false);
        }
    });
    std::thread resetter([&] {
        for (int i = 0; i < 200; ++i) {
            plays().flush();
            std::this_thread::yield();
        }
    });
    java.join();
    resetter.join();
    running.store(false);
    engine.join();

    // After a flush the next piece starts the stream afresh, alone.
    plays().flush();
    // marker uses another seed, so its decoded samples differ from those of any earlier piece.
    ASSERT_TRUE(plays().pushBytes(marker.data(), pieceLength, true));
    std::vector<std::int16_t> block(PlaySlotSamples);
    std::int16_t count = 0;
    bool last = false;
    // popBlock returns false when a block is handed over.
    ASSERT_FALSE(plays().popBlock(block.data(), count, last));
    block.resize(static_cast<std::size_t>(count));
    EXPECT_EQ(block, testing::decodeWithFreshCodec(marker));
    EXPECT_TRUE(last);
    EXPECT_TRUE(plays().popBlock(block.data(), count, last)) << "nothing queued before the flush remains";
}

}  // namespace
}  // namespace nativeaudio
