/*
 * Tests the record queue through the simulated controller. PCM blocks are pushed and come out as
 * encoded frames, which are compared with a fresh encoding of the same samples, so the queue must
 * keep push order and one continuous encoder state. The cases also cover the drop count of a full
 * ring, the PCM tap and its own drop count, the peak held until it is taken, and a time restart
 * that keeps queued blocks.
 */
#include <gtest/gtest.h>

#include <algorithm>
#include <array>
#include <vector>

#include "support/CoreTestSupport.h"
#include "support/ControllerTestView.h"

// The record queue on its own: ring, encoding order, peak and time restart.

namespace nativeaudio {
namespace {

using testing::testSignal;

class RecordQueueTest : public testing::SimulatedControllerTest {
protected:
    void SetUp() override {
        SimulatedControllerTest::SetUp();
        ASSERT_TRUE(queue().prepare(RecordBlockSamples));
    }
    RecordQueue& queue() { return inside(*controller).recordQueue(); }

    // Concatenates RecordBlockBytes per popped block until popFrames reports nothing.
    std::vector<std::uint8_t> popAll() {
        std::vector<std::uint8_t> encoded;
        std::array<std::uint8_t, RecordBlockBytes> block{};
        while (queue().popFrames(block.data())) {
            encoded.insert(encoded.end(), block.begin(), block.end());
        }
        return encoded;
    }
};

// Eleven pushes into ten slots: the eleventh is dropped and counted once.
TEST_F(RecordQueueTest, BlocksComeOutEncodedInPushOrderAndAFullQueueDropsTheNewest) {
    const auto pcm = testSignal(11 * RecordBlockSamples, 21);
    for (int i = 0; i < 11; ++i) {
        queue().pushBlock(&pcm[static_cast<std::size_t>(i * RecordBlockSamples)]);
    }
    EXPECT_EQ(queue().droppedBlocks(), 1U);
    const auto encoded = popAll();
    const std::vector<std::int16_t> firstTen(pcm.begin(), pcm.begin() + 10 * RecordBlockSamples);
    EXPECT_EQ(encoded.size(), 10 * RecordBlockBytes);
    // A push into room after the drain must leave the drop counter at one.
    queue().pushBlock(&pcm[0]);
    EXPECT_EQ(queue().droppedBlocks(), 1U) << "a block pushed into room was counted as dropped";
    // Matches only if the dropped eleventh block never reached the encoder, since its frames would
    // change the codec state.
    EXPECT_EQ(encoded, testing::encodeWithFreshCodec(firstTen));
}

// takePcm fails before tapPcm is called. The tap then keeps the first PcmTapBlocks blocks and
// drops the five that find it full, while every block is still encoded and popped at once.
TEST_F(RecordQueueTest, TheTapHoldsTheSamplesEncodedInOrderAndDropsWhatFindsItFullWithoutHoldingTheQueue) {
    std::array<std::int16_t, RecordBlockSamples> taken{};
    EXPECT_FALSE(queue().takePcm(taken.data())) << "a tap that was never asked for";
    ASSERT_TRUE(queue().tapPcm());
    constexpr int Blocks = PcmTapBlocks + 5;
    const auto pcm = testSignal(Blocks * RecordBlockSamples, 33);
    std::vector<std::uint8_t> encoded;
    for (int i = 0; i < Blocks; ++i) {
        queue().pushBlock(&pcm[static_cast<std::size_t>(i * RecordBlockSamples)]);
        const auto block = popAll();
        ASSERT_EQ(block.size(), RecordBlockBytes) << "block " << i << " was held up by the full tap";
        encoded.insert(encoded.end(), block.begin(), block.end());
    }
    EXPECT_EQ(encoded, testing::encodeWithFreshCodec(pcm));
    EXPECT_EQ(queue().droppedPcmBlocks(), 5U);
    std::vector<std::int16_t> tapped;
    while (queue().takePcm(taken.data())) {
        tapped.insert(tapped.end(), taken.begin(), taken.end());
    }
    // The tap holds the earliest blocks, not the latest.
    EXPECT_EQ(tapped, std::vector<std::int16_t>(pcm.begin(), pcm.begin() + PcmTapBlocks * RecordBlockSamples));
}

// A failed popFrames writes nothing: every 0xA5 byte survives.
TEST_F(RecordQueueTest, EmptyQueueLeavesTheOutputUntouched) {
    std::array<std::uint8_t, RecordBlockBytes> out{};
    out.fill(0xA5);
    EXPECT_FALSE(queue().popFrames(out.data()));
    EXPECT_TRUE(std::all_of(out.begin(), out.end(), [](std::uint8_t b) { return b == 0xA5; }));
}

// samples go at the start of a block of zeros, and peak is the value that takePeak must return.
struct PeakCase {
    std::vector<std::int16_t> samples;  // at the start of an otherwise silent block
    std::int16_t peak;
};

class PeakTest : public RecordQueueTest, public ::testing::WithParamInterface<PeakCase> {};

TEST_P(PeakTest, HoldsTheLargestMagnitudeUntilTaken) {
    std::vector<std::int16_t> block(RecordBlockSamples, 0);
    std::copy(GetParam().samples.begin(), GetParam().samples.end(), block.begin());
    queue().pushBlock(block.data());
    EXPECT_EQ(controller->takePeak(), GetParam().peak);
    // Taking the peak clears it to zero.
    EXPECT_EQ(controller->takePeak(), 0);
}

// -32768 reports 32767, because its magnitude does not fit in int16 and is held at the largest
// positive value.
INSTANTIATE_TEST_SUITE_P(Table, PeakTest,
                         ::testing::Values(PeakCase{{}, 0}, PeakCase{{100, -3000}, 3000}, PeakCase{{-3000, 100}, 3000},
                                           PeakCase{{32767}, 32767}, PeakCase{{-32768}, 32767},
                                           PeakCase{{-32768, 5}, 32767}));

// Ten quiet blocks fill the ring and the loud one is dropped, so a peak of 10 shows that dropped
// samples are never measured.
TEST_F(RecordQueueTest, PeakSpansBlocksAndIgnoresDroppedOnes) {
    std::vector<std::int16_t> quiet(RecordBlockSamples, 10);
    std::vector<std::int16_t> loud(RecordBlockSamples, -20000);
    for (int i = 0; i < QueueSlots; ++i) {
        queue().pushBlock(quiet.data());
    }
    queue().pushBlock(loud.data());  // finds the queue full
    EXPECT_EQ(controller->takePeak(), 10);
}

// restartTime must report zero on the next takeTime while both queued blocks still encode as
// before.
TEST_F(RecordQueueTest, RestartTimeReportsZeroAndKeepsQueuedBlocks) {
    const auto pcm = testSignal(2 * RecordBlockSamples, 5);
    queue().pushBlock(&pcm[0]);
    queue().pushBlock(&pcm[RecordBlockSamples]);
    queue().updateTime(5);
    EXPECT_TRUE(queue().restartTime());
    double seconds = -1.0;
    ASSERT_TRUE(queue().takeTime(&seconds));
    EXPECT_EQ(seconds, 0.0);
    EXPECT_EQ(popAll(), testing::encodeWithFreshCodec(pcm));
}

}  // namespace
}  // namespace nativeaudio
