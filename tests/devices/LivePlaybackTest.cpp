/*
 * Tests the live playback engine on the simulated output device, with a new jitter buffer for each
 * test. The tests drive the device by hand: they give back buffers, lose the device, fail its next
 * open or submit, or stall it. Then they check the blocks written, the sound that reached the
 * device and the failure code. The members are destroyed in reverse order, so the playback ends
 * before the simulated backend is removed.
 */
#include <gtest/gtest.h>

#include <cstdint>
#include <memory>
#include <vector>

#include "devices/LivePlayback.h"
#include "jitter/JitterBuffer.h"
#include "platform/SimulatedSound.h"
#include "platform/SoundBackend.h"
#include "support/CoreTestSupport.h"

// The live playback engine on the simulated output device: what it keeps queued, what it
// plays, and how it ends.

namespace nativeaudio {
namespace {

using platform::SoundError;
using platform::SoundOk;
using platform::toResult;
using platform::WaveDirection;
using Op = platform::SimulatedSound::Operation;

// Two bytes per 16-bit sample.
constexpr std::uint32_t BlockBytes = LivePlayback::BlockSamples * 2;

class LivePlaybackTest : public ::testing::Test {
protected:
    std::shared_ptr<platform::SimulatedSound> sound = std::make_shared<platform::SimulatedSound>();
    platform::ScopedSoundBackend useSimulated{sound};
    std::shared_ptr<jitter::JitterBuffer> buffer = std::make_shared<jitter::JitterBuffer>();
    LivePlayback playback{buffer};

    // Counts every block the device was given, replacements included, not only those still queued.
    std::size_t written() const { return sound->writtenLengths().size(); }
};

TEST_F(LivePlaybackTest, KeepsFourSmallBlocksQueuedAndReplacesEachOneGivenBack) {
    ASSERT_EQ(playback.start(""), SoundOk);
    ASSERT_TRUE(sound->waitUntil([&] { return written() == LivePlayback::BlocksQueued; }));
    EXPECT_EQ(sound->queuedBuffers(WaveDirection::Output), LivePlayback::BlocksQueued);
    // Three blocks come back, and the engine writes three new ones: BlocksQueued+3 written in all,
    // with the queue still at BlocksQueued.
    ASSERT_EQ(sound->completeOutputBuffers(3), 3u);
    ASSERT_TRUE(sound->waitUntil([&] { return written() == LivePlayback::BlocksQueued + 3; }));
    EXPECT_EQ(sound->queuedBuffers(WaveDirection::Output), LivePlayback::BlocksQueued);
    for (const std::uint32_t length : sound->writtenLengths()) {
        EXPECT_EQ(length, BlockBytes);
    }
    // Counted once the device has taken the block.
    EXPECT_TRUE(sound->waitUntil([&] { return playback.blocksWritten() == LivePlayback::BlocksQueued + 3; }));
    EXPECT_EQ(playback.failure(), SoundOk);
}

TEST_F(LivePlaybackTest, PlaysWhatTheJitterBufferHolds) {
    // Frames of sound, due at once: the buffer starts them with its first pulls.
    constexpr std::size_t Frames = 10;
    const std::vector<std::uint8_t> frames = testing::encodeWithFreshCodec(testing::testSignal(Frames * 240));
    for (std::size_t i = 0; i < Frames; ++i) {
        ASSERT_EQ(buffer->put(frames.data() + i * 30, static_cast<std::uint16_t>(i),
                              static_cast<std::uint32_t>(i * 240), LivePlayback::clockMs()),
                  jitter::StoreOutcome::Stored);
    }
    ASSERT_EQ(playback.start(""), SoundOk);
    // The real-time clock makes the device consume blocks, so the engine keeps pulling frames from
    // the buffer. It is stopped before the played samples are read.
    sound->startRealTimeClock(10);
    ASSERT_TRUE(sound->waitUntil([&] { return buffer->statistics().framesDecoded == Frames; }));
    sound->stopRealTimeClock();
    // Any nonzero sample counts as heard, because the device plays silence when no decoded sound
    // is given.
    bool heard = false;
    for (const std::int16_t sample : sound->playedSamples()) {
        heard = heard || sample != 0;
    }
    EXPECT_TRUE(heard) << "the decoded frame never reached the device";
}

TEST_F(LivePlaybackTest, AFailedOpenReturnsItsCodeAndLeavesNothingOpen) {
    // Only the next open fails. The retry below shows that the failure did not stick.
    sound->failNext(WaveDirection::Output, Op::Open, toResult(SoundError::ServerUnreachable));
    EXPECT_EQ(playback.start(""), toResult(SoundError::ServerUnreachable));
    EXPECT_FALSE(sound->isOpen(WaveDirection::Output));
    EXPECT_EQ(playback.failure(), SoundOk) << "a failed start is no failure of a playback";
    EXPECT_EQ(playback.start(""), SoundOk) << "the player may be started again";
}

TEST_F(LivePlaybackTest, ALostDeviceEndsThePlaybackWithItsCodeAndClosesIt) {
    ASSERT_EQ(playback.start(""), SoundOk);
    ASSERT_TRUE(sound->waitUntil([&] { return written() == LivePlayback::BlocksQueued; }));
    sound->loseDevice(WaveDirection::Output);
    // The failure is seen on the engine's own thread, so the test polls for it instead of checking
    // once.
    ASSERT_TRUE(sound->waitUntil([&] { return playback.failure() != SoundOk; }));
    EXPECT_EQ(playback.failure(), toResult(SoundError::ServerLost));
    EXPECT_TRUE(sound->waitUntil([&] { return !sound->isOpen(WaveDirection::Output); }));
}

TEST_F(LivePlaybackTest, AWriteTheDeviceRefusesEndsThePlaybackWithItsCode) {
    ASSERT_EQ(playback.start(""), SoundOk);
    ASSERT_TRUE(sound->waitUntil([&] { return written() == LivePlayback::BlocksQueued; }));
    sound->failNext(WaveDirection::Output, Op::Submit, toResult(SoundError::TimedOut));
    // Giving back one block makes the engine submit a new one. That submit is the one set to fail.
    ASSERT_EQ(sound->completeOutputBuffers(1), 1u);
    ASSERT_TRUE(sound->waitUntil([&] { return playback.failure() != SoundOk; }));
    EXPECT_EQ(playback.failure(), toResult(SoundError::TimedOut));
}

TEST_F(LivePlaybackTest, StopClosesTheDeviceEvenWhileItIsStalledAndASecondStartIsRefused) {
    ASSERT_EQ(playback.start(""), SoundOk);
    ASSERT_TRUE(sound->waitUntil([&] { return written() == LivePlayback::BlocksQueued; }));
    // With the device stalled no block comes back, yet stop must still close the device.
    sound->setStalled(WaveDirection::Output, true);
    playback.stop();
    EXPECT_FALSE(sound->isOpen(WaveDirection::Output));
    EXPECT_EQ(playback.start(""), toResult(SoundError::DeviceBusy));
    // A second stop after the refused start has nothing left to end.
    playback.stop();
}

}  // namespace
}  // namespace nativeaudio
