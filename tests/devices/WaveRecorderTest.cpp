/*
 * Drives the capture engine through the controller against a simulated input device. Tests feed
 * samples to the microphone and hand back filled capture buffers one by one. They then check the
 * reported record time, the encoded blocks popped from the record queue, dropped-block counts,
 * device state and error texts. Popped bytes are compared with a fresh encoder's output for the
 * same samples. Later fixtures add device choice and a controller that keeps its backlog for a
 * consumer.
 */
#include <gtest/gtest.h>

#include <array>
#include <chrono>
#include <optional>
#include <string>
#include <thread>
#include <utility>
#include <vector>

#include "platform/DeviceMemory.h"
#include "support/CoreTestSupport.h"
#include "support/ControllerTestView.h"
#include "support/TestSignal.h"

// The capture engine on the simulated input device, driven buffer by buffer.

namespace nativeaudio {
namespace {

using platform::SoundError;
using platform::SoundResult;
using platform::WaveDirection;
using Op = platform::SimulatedSound::Operation;
using testing::eventually;
using testing::testSignal;

// The number of capture buffers the engine keeps queued at the device; deliver waits until all of
// them are queued again.
constexpr std::uint32_t Input4 = 4;
// A backlog of 4.5 s: far more than the queue holds, and far longer to wait
// for, block by block, than the checks below give it.
constexpr std::uint32_t BacklogBlocks = 100;
// 100 blocks at 0.045 s each.
constexpr double BacklogSeconds = 4.5;

class WaveRecorderTest : public testing::SimulatedControllerTest {
protected:
    // `blocks` blocks of test sound for the microphone.
    std::vector<std::int16_t> hear(std::size_t blocks, std::uint32_t seed) {
        // Exactly blocks × RecordBlockSamples samples, so each delivered buffer yields one encoded
        // block.
        auto pcm = testSignal(blocks * RecordBlockSamples, seed);
        sound->pushCaptureSamples(pcm);
        return pcm;
    }

    // Gives back `count` full buffers and waits until the engine has handed
    // them back to the device.
    void deliver(std::uint32_t count) {
        // Fails the test if the device had fewer filled buffers to return.
        ASSERT_EQ(sound->returnCaptureBuffers(count), count);
        // All Input4 buffers queued again shows that the engine took each returned buffer and
        // resubmitted it.
        ASSERT_TRUE(sound->waitUntil([&] { return sound->queuedBuffers(WaveDirection::Input) == Input4; }));
    }

    std::vector<std::uint8_t> popAll() {
        std::vector<std::uint8_t> encoded;
        std::array<std::uint8_t, RecordBlockBytes> block{};
        // Pops until the queue is empty, joining the fixed-size RecordBlockBytes blocks.
        while (controller->popRecordBytes(block.data())) {
            encoded.insert(encoded.end(), block.begin(), block.end());
        }
        return encoded;
    }

    static std::vector<std::int16_t> blocks(const std::vector<std::int16_t>& pcm, std::size_t first,
                                            std::size_t count) {
        // The samples of the whole blocks from first up to first + count.
        return {pcm.begin() + static_cast<std::ptrdiff_t>(first * RecordBlockSamples),
                pcm.begin() + static_cast<std::ptrdiff_t>((first + count) * RecordBlockSamples)};
    }

    bool endsByItself() {
        // Like playback, the end must leave exactly one record-stopped notice.
        return waitUntilIdle() && !sound->isOpen(WaveDirection::Input) && takeRecordStopped().has_value() &&
               !takeRecordStopped().has_value();
    }
};

TEST_F(WaveRecorderTest, DeliversFullBuffersInRingOrderUpToFourAtATime) {
    startRecordingNow();
    const auto pcm = hear(6, 1);
    deliver(4);  // one wake-up for all four
    deliver(2);
    // Six blocks at 0.045 s each give 0.27.
    ASSERT_TRUE(eventually([&] { return takeRecordTime() == 0.27; }));
    EXPECT_EQ(popAll(), testing::encodeWithFreshCodec(pcm));
}

TEST_F(WaveRecorderTest, ElapsedTimeFollowsTheDeliveredBlocks) {
    startRecordingNow();
    ASSERT_EQ(takeRecordTime(), 0.0);
    // Block n reports n × 0.045 s cut to hundredths: 0.045 becomes 0.04 and 0.135 becomes 0.13.
    const std::array<double, 10> expected = {0.04, 0.09, 0.13, 0.18, 0.22, 0.27, 0.31, 0.36, 0.40, 0.45};
    for (const double seconds : expected) {
        deliver(1);
        ASSERT_TRUE(eventually([&] { return takeRecordTime() == seconds; })) << seconds;
    }
}

TEST_F(WaveRecorderTest, BlocksDroppedByAFullQueueStillCountAsTime) {
    startRecordingNow();
    const auto pcm = hear(11, 2);
    deliver(4);
    deliver(4);
    deliver(3);
    // Eleven blocks give 0.495 s, cut to 0.49, even though only ten reach the queue.
    ASSERT_TRUE(eventually([&] { return takeRecordTime() == 0.49; }));
    // The queue holds ten blocks here, so the eleventh is dropped.
    EXPECT_EQ(popAll(), testing::encodeWithFreshCodec(blocks(pcm, 0, 10)));
}

// NativeAudio's controller never waits for a consumer: a backlog that the sound
// system hands over at once (after the process stood still) finds the queue
// full and is dropped there, all of it counted as time at once.
TEST_F(WaveRecorderTest, ABacklogNobodyTakesIsDroppedAndCountedWithoutWaiting) {
    startRecordingNow();
    const auto pcm = hear(BacklogBlocks, 12);
    // The sound system hands over the whole backlog at once.
    sound->holdCapturedSound(true);
    // With nobody popping, the time must still reach the backlog's full 4.5 s.
    EXPECT_TRUE(eventually([&] { return takeRecordTime() == BacklogSeconds; }))
        << "the engine waited for a consumer that takes nothing";
    // Whatever did not fit in the queue counts as dropped, and the queue keeps the oldest blocks.
    EXPECT_EQ(controller->droppedRecordBlocks(), BacklogBlocks - QueueSlots);
    EXPECT_EQ(popAll(), testing::encodeWithFreshCodec(blocks(pcm, 0, QueueSlots)));
}

struct PartialCase {
    std::uint32_t bytes;
    std::size_t blocksDelivered;
};

class PartialBufferTest : public WaveRecorderTest, public ::testing::WithParamInterface<PartialCase> {};

TEST_P(PartialBufferTest, OnlyAFullBufferIsDelivered) {
    startRecordingNow();
    // The partial buffer holds bytes / 2 samples of value 99, pushed ahead of the full block's
    // sound.
    sound->pushCaptureSamples(std::vector<std::int16_t>(GetParam().bytes / 2, 99));
    const auto pcm = hear(1, 3);
    // The short buffer comes back first, then one full buffer.
    ASSERT_TRUE(sound->returnPartialCaptureBuffer(GetParam().bytes));
    deliver(1);
    ASSERT_TRUE(eventually([&] { return takeRecordTime().has_value(); }));
    const auto encoded = popAll();
    // The 1438-byte and 2-byte rows yield only the full buffer's block, while 1440 counts as full
    // and yields two.
    EXPECT_EQ(encoded.size(), GetParam().blocksDelivered * RecordBlockBytes);
    if (GetParam().blocksDelivered == 1) {
        EXPECT_EQ(encoded, testing::encodeWithFreshCodec(pcm)) << "the short buffer's sound is dropped";
    }
}

INSTANTIATE_TEST_SUITE_P(Table, PartialBufferTest,
                         ::testing::Values(PartialCase{1438, 1}, PartialCase{2, 1}, PartialCase{1440, 2}));

TEST_F(WaveRecorderTest, PauseResetsTheDeviceAndResumeContinuesTheCount) {
    startRecordingNow();
    const auto before = hear(2, 4);
    deliver(2);
    ASSERT_TRUE(eventually([&] { return takeRecordTime() == 0.09; }));

    sound->pushCaptureSamples(testSignal(320, 5));
    sound->advanceTime(20);  // part of a buffer: lost at the pause
    EXPECT_TRUE(controller->togglePause());
    // Pausing stops the device and takes back every queued buffer, while the recording stays
    // active.
    ASSERT_TRUE(sound->waitUntil([&] { return !sound->isStarted(); }));
    EXPECT_EQ(sound->queuedBuffers(WaveDirection::Input), 0u);
    EXPECT_TRUE(inside(*controller).operation().isRecording());

    // The resume restarts the device with all Input4 buffers queued.
    EXPECT_FALSE(controller->togglePause());
    ASSERT_TRUE(
        sound->waitUntil([&] { return sound->isStarted() && sound->queuedBuffers(WaveDirection::Input) == Input4; }));
    const auto after = hear(1, 6);
    deliver(1);
    // Three blocks in all, so the count goes on from before the pause.
    ASSERT_TRUE(eventually([&] { return takeRecordTime() == 0.13; }));
    auto expected = before;
    expected.insert(expected.end(), after.begin(), after.end());
    // The discarded partial buffer's samples are absent from the encoding.
    EXPECT_EQ(popAll(), testing::encodeWithFreshCodec(expected));
}

TEST_F(WaveRecorderTest, RefusedPauseKeepsRecordingAndReportsTheTextOnce) {
    const SoundResult code = platform::toResult(SoundError::DeviceBusy);
    startRecordingNow();
    const auto before = hear(1, 30);
    deliver(1);
    // A pause resets the device, so failing that reset refuses the pause.
    sound->failNext(WaveDirection::Input, Op::Reset, code);
    controller->togglePause();
    // The engine itself must report that it is not paused.
    ASSERT_TRUE(eventually([&] {
        bool paused = true;
        inside(*controller).recorder().use([&paused](WaveRecorder& engine) { paused = engine.isPaused(); });
        return !paused;
    }));
    const auto after = hear(2, 31);
    deliver(2);
    // One block before and two after give 3 × 0.045, cut to 0.13.
    ASSERT_TRUE(eventually([&] { return takeRecordTime() == 0.13; }));
    EXPECT_TRUE(inside(*controller).operation().isRecording());
    EXPECT_TRUE(sound->isStarted());
    EXPECT_EQ(takeError(), platform::soundErrorText(code));
    EXPECT_EQ(takeError(), std::nullopt);
    auto expected = before;
    expected.insert(expected.end(), after.begin(), after.end());
    EXPECT_EQ(popAll(), testing::encodeWithFreshCodec(expected));
    // The refused pause left the recording running, so the next toggle pauses and returns true.
    EXPECT_TRUE(controller->togglePause()) << "the next toggle pauses again";
}

TEST_F(WaveRecorderTest, StopWhilePausedEndsTheRecording) {
    startRecordingNow();
    EXPECT_TRUE(controller->togglePause());
    ASSERT_TRUE(sound->waitUntil([&] { return !sound->isStarted(); }));
    EXPECT_TRUE(controller->stopAll());
    EXPECT_FALSE(inside(*controller).operation().isRecording());
    EXPECT_FALSE(sound->isOpen(WaveDirection::Input));
    // Nothing was delivered, so the final time is 0.0.
    EXPECT_EQ(takeRecordStopped(), 0.0);
    EXPECT_EQ(takeRecordStopped(), std::nullopt);
}

TEST_F(WaveRecorderTest, ResetBufferMakesTheNextBlockCountAsTheFirst) {
    startRecordingNow();
    // Buffers returned without new microphone sound still count as blocks.
    deliver(3);
    ASSERT_TRUE(eventually([&] { return takeRecordTime() == 0.13; }));
    EXPECT_TRUE(controller->resetStream());
    // resetStream zeroes the time at once.
    EXPECT_EQ(takeRecordTime(), 0.0);
    deliver(1);
    ASSERT_TRUE(eventually([&] { return takeRecordTime() == 0.04; }));
    // Three blocks before the reset plus one after: the reset clears the count but not the queue.
    EXPECT_EQ(popAll().size(), 4 * RecordBlockBytes) << "queued blocks stay queued";
}

TEST_F(WaveRecorderTest, RefusedHandOverIsOfferedAgain) {
    startRecordingNow();
    // A failed resubmit is retried: the time still counts, all Input4 buffers return, no error is
    // raised and the recording goes on.
    sound->failNext(WaveDirection::Input, Op::Submit, platform::toResult(SoundError::Unspecified));
    ASSERT_EQ(sound->returnCaptureBuffers(1), 1u);
    ASSERT_TRUE(eventually([&] { return takeRecordTime() == 0.04; }));
    ASSERT_TRUE(sound->waitUntil([&] { return sound->queuedBuffers(WaveDirection::Input) == Input4; }));
    EXPECT_EQ(takeError(), std::nullopt);
    EXPECT_TRUE(inside(*controller).operation().isRecording());
}

struct FailureCase {
    Op operation;
    bool atStop;  // the operation fails only when the recording stops
};

class CaptureDeviceFailureTest : public WaveRecorderTest, public ::testing::WithParamInterface<FailureCase> {};

TEST_P(CaptureDeviceFailureTest, ReportsTheSoundLayersTextAndEndsTheRecording) {
    const SoundResult code = platform::toResult(SoundError::DeviceBusy);
    // The atStop rows fail during stopAll; the others fail while the device is set up or first
    // fed.
    if (GetParam().atStop) {
        startRecordingNow();
        sound->failNext(WaveDirection::Input, GetParam().operation, code);
        controller->stopAll();
    } else {
        sound->failNext(WaveDirection::Input, GetParam().operation, code);
        ASSERT_TRUE(controller->startRecordBuffer());
        // Completes the start sequence as startRecordingOn does, so the engine reaches the failing
        // operation.
        inside(*controller).operation().recordFileReady();
    }
    EXPECT_TRUE(endsByItself());
    EXPECT_EQ(takeError(), platform::soundErrorText(code));
    EXPECT_EQ(takeError(), std::nullopt);
}

// A Submit failing at start ends the recording, unlike a later refused hand-over, which is
// retried.
INSTANTIATE_TEST_SUITE_P(Table, CaptureDeviceFailureTest,
                         ::testing::Values(FailureCase{Op::Caps, false}, FailureCase{Op::Open, false},
                                           FailureCase{Op::Start, false}, FailureCase{Op::Prepare, false},
                                           FailureCase{Op::Submit, false}, FailureCase{Op::Reset, true},
                                           FailureCase{Op::Close, true}));

TEST_F(WaveRecorderTest, NoInputDeviceMeansNoSoundDriver) {
    sound->setDeviceCount(WaveDirection::Input, 0);
    ASSERT_TRUE(controller->startRecordBuffer());
    inside(*controller).operation().recordFileReady();
    EXPECT_TRUE(endsByItself());
    EXPECT_EQ(takeError(), " Sound driver is not installed.");
    // The driver text is reported before any open attempt.
    EXPECT_EQ(sound->operationCount(WaveDirection::Input, Op::Open), 0u);
}

TEST_F(WaveRecorderTest, MissingBufferMemoryIsReported) {
    ASSERT_TRUE(controller->startRecordBuffer());
    {
        // Allocation fails from the start of the engine's work until it is idle.
        platform::ScopedAllocationFailure noMemory(3);
        inside(*controller).operation().recordFileReady();
        ASSERT_TRUE(waitUntilIdle());
    }
    EXPECT_TRUE(endsByItself());
    EXPECT_EQ(takeError(), "Memory allocation error.");
}

TEST_F(WaveRecorderTest, LostDeviceEndsTheRecordingWithItsText) {
    startRecordingNow();
    deliver(1);
    sound->loseDevice(WaveDirection::Input);
    EXPECT_TRUE(endsByItself());
    EXPECT_EQ(takeError(), platform::soundErrorText(platform::toResult(SoundError::ServerLost)));
    // The one block delivered before the loss keeps its time of 0.04.
    EXPECT_EQ(takeRecordTime(), 0.04);
}

TEST_F(WaveRecorderTest, LostDeviceGivesOneTextRunningOrPaused) {
    // The server stops answering; resetting and closing the dead device fail
    // too, but those are the same failure: only its own text is reported.
    for (const bool paused : {false, true}) {
        SCOPED_TRACE(paused ? "paused" : "running");
        startRecordingNow();
        if (paused) {
            ASSERT_TRUE(controller->togglePause());
            ASSERT_TRUE(sound->waitUntil([&] { return !sound->isStarted(); }));
        }
        sound->failAlways(WaveDirection::Input, Op::Reset, platform::toResult(SoundError::Unspecified));
        sound->failAlways(WaveDirection::Input, Op::Close, platform::toResult(SoundError::Unspecified));
        sound->loseDevice(WaveDirection::Input, platform::toResult(SoundError::TimedOut));
        EXPECT_TRUE(endsByItself());
        EXPECT_EQ(takeError(), platform::soundErrorText(platform::toResult(SoundError::TimedOut)));
        EXPECT_EQ(takeError(), std::nullopt);
        // failAlways failures persist, so they are cleared before the next round.
        sound->clearFailures();
    }
}

TEST_F(WaveRecorderTest, SilentDeviceStillStopsAtOnce) {
    startRecordingNow();
    // A stalled device returns no buffers, yet the stop must still close it.
    sound->setStalled(WaveDirection::Input, true);
    EXPECT_TRUE(controller->stopAll());
    EXPECT_FALSE(sound->isOpen(WaveDirection::Input));
    EXPECT_EQ(takeRecordStopped(), 0.0);
}

TEST_F(WaveRecorderTest, FailureElsewhereEndsASilentRecording) {
    startRecordingNow();
    sound->setStalled(WaveDirection::Input, true);
    // An error on the play queue ends the recording too, even while no buffers come back.
    inside(*controller).playQueue().setError("elsewhere");
    EXPECT_TRUE(endsByItself());
}

TEST_F(WaveRecorderTest, FailureElsewhereEndsAPausedRecording) {
    startRecordingNow();
    EXPECT_TRUE(controller->togglePause());
    ASSERT_TRUE(sound->waitUntil([&] { return !sound->isStarted(); }));
    inside(*controller).playQueue().setError("elsewhere");
    EXPECT_TRUE(endsByItself());
}

}  // namespace
}  // namespace nativeaudio

namespace nativeaudio {
namespace {

// A recording on a chosen device: the device it names is opened, one not
// there ends the start with a text naming it, and one unplugged mid-way ends
// the recording with its own code, every whole block recorded before kept.
class ChosenInputTest : public testing::SimulatedControllerTest {
protected:
    void SetUp() override {
        SimulatedControllerTest::SetUp();
        // Two input devices by id; each test picks one by its id.
        sound->setDeviceList(WaveDirection::Input, {{"builtin", "Built-in", true}, {"headset", "Headset", false}});
    }

    bool startRecordingOn(const char* device) {
        // A refused start returns false without calling recordFileReady.
        if (!controller->startRecordBuffer(device)) {
            return false;
        }
        inside(*controller).operation().recordFileReady();
        return true;
    }

    std::optional<std::pair<std::string, ErrorKind>> takeErrorWithKind() {
        char text[ErrorTextSize + 8];
        ErrorKind kind;
        // takeError fills both the text and its kind, and returns false when no error is waiting.
        if (!controller->takeError(text, kind)) {
            return std::nullopt;
        }
        return std::pair{std::string(text), kind};
    }
};

TEST_F(ChosenInputTest, RemovedMidRecordingEndsItWithItsCodeAndTheFileKeepsTheBlocks) {
    const platform::testing::TemporaryFolder folder;
    const std::string path = folder.path() + "/speech.enc";
    ASSERT_TRUE(controller->startRecordFile(path.c_str(), "headset"));
    // Input4 queued buffers shows that the chosen device is open and running.
    ASSERT_TRUE(sound->waitUntil([&] { return sound->queuedBuffers(WaveDirection::Input) == Input4; }));
    EXPECT_EQ(sound->openedDeviceId(WaveDirection::Input), "headset");
    const auto pcm = testSignal(3 * RecordBlockSamples, 31);
    sound->pushCaptureSamples(pcm);
    // Two full buffers make two blocks, and the half-full buffer after them is not kept.
    ASSERT_EQ(sound->returnCaptureBuffers(2), 2u);
    ASSERT_TRUE(sound->waitUntil([&] { return sound->queuedBuffers(WaveDirection::Input) == Input4; }));
    ASSERT_TRUE(sound->returnPartialCaptureBuffer(RecordBlockBytes / 2));

    sound->removeDevice(WaveDirection::Input, "headset");
    ASSERT_TRUE(waitUntilIdle());
    const auto error = takeErrorWithKind();
    ASSERT_TRUE(error.has_value());
    EXPECT_EQ(error->first, "The sound device \"headset\" was removed while in use.");
    EXPECT_EQ(error->second.source, ErrorSource::Sound);
    EXPECT_EQ(error->second.code, platform::toResult(SoundError::DeviceRemoved));
    // Two blocks at 0.045 s each give 0.09.
    EXPECT_EQ(takeRecordStopped(), 0.09);
    // The file holds exactly the encoding of the first two blocks.
    EXPECT_EQ(testing::readBytes(path),
              testing::encodeWithFreshCodec({pcm.begin(), pcm.begin() + 2 * RecordBlockSamples}));
}

TEST_F(ChosenInputTest, ADeviceNotThereEndsTheStartWithATextNamingIt) {
    ASSERT_TRUE(startRecordingOn("unplugged"));
    ASSERT_TRUE(waitUntilIdle());
    // An absent device is never opened, and the error names its id with code NoDevice.
    EXPECT_FALSE(sound->isOpen(WaveDirection::Input));
    const auto error = takeErrorWithKind();
    ASSERT_TRUE(error.has_value());
    EXPECT_EQ(error->first, "The sound device \"unplugged\" is not present.");
    EXPECT_EQ(error->second.code, platform::toResult(SoundError::NoDevice));
    // The next start without a device takes the default again.
    startRecordingNow();
    // The opened id is empty, not the name that failed before.
    EXPECT_EQ(sound->openedDeviceId(WaveDirection::Input), "");
}

}  // namespace
}  // namespace nativeaudio

namespace nativeaudio {
namespace {

// A controller whose recordings keep their backlog for the consumer, as the
// Java package's do.
class KeptBacklogTest : public WaveRecorderTest {
protected:
    void SetUp() override {
        WaveRecorderTest::SetUp();
        std::string error;
        // Replaces the fixture's controller with one built with Backlog::Keep, and a null result
        // fails the test with the creation error.
        controller = AudioController::create(error, Backlog::Keep);
        ASSERT_NE(controller, nullptr) << error;
    }
};

TEST_F(KeptBacklogTest, AConsumerThatTakesBlocksGetsTheWholeBacklogInOrder) {
    startRecordingNow();
    const auto pcm = hear(BacklogBlocks, 13);
    std::vector<std::uint8_t> taken;
    std::thread consumer([&] {
        std::array<std::uint8_t, RecordBlockBytes> block{};
        // The consumer pops until all 100 blocks have arrived or eventually gives up on an empty
        // queue.
        while (taken.size() < BacklogBlocks * RecordBlockBytes &&
               eventually([&] { return controller->popRecordBytes(block.data()); })) {
            taken.insert(taken.end(), block.begin(), block.end());
        }
    });
    // The backlog is released only once the consumer is running.
    sound->holdCapturedSound(true);
    consumer.join();
    EXPECT_EQ(taken, testing::encodeWithFreshCodec(pcm));
    // Nothing is dropped, since the engine waited for the consumer to take blocks.
    EXPECT_EQ(controller->droppedRecordBlocks(), 0u);
    EXPECT_EQ(takeRecordTime(), BacklogSeconds);
}

TEST_F(KeptBacklogTest, AConsumerThatTakesNothingIsWaitedForOnceAndTheTimeGoesOn) {
    startRecordingNow();
    const auto pcm = hear(BacklogBlocks, 14);
    sound->holdCapturedSound(true);
    EXPECT_TRUE(eventually([&] { return takeRecordTime() == BacklogSeconds; }))
        << "the engine waited again and again for a consumer that takes nothing";
    // The drop count matches the dropping controller, while the time still reaches 4.5 s.
    EXPECT_EQ(controller->droppedRecordBlocks(), BacklogBlocks - QueueSlots);
    EXPECT_EQ(popAll(), testing::encodeWithFreshCodec(blocks(pcm, 0, QueueSlots)));
}

TEST_F(KeptBacklogTest, AStopKeepsWhatTheSoundSystemHeldForTheConsumerAfterTheEnd) {
    startRecordingNow();
    // The process stood still for 0.9 s while the sound system captured.
    constexpr std::size_t HeldBlocks = 20;
    // Lets real time pass to match the held blocks: 20 × RecordBlockMs = 0.9 s.
    std::this_thread::sleep_for(std::chrono::milliseconds(HeldBlocks * RecordBlockMs));
    const auto pcm = hear(HeldBlocks, 15);
    sound->holdCapturedSound(true);
    controller->stopAll();
    // No error means the stop did not run past its wait.
    EXPECT_EQ(takeError(), std::nullopt) << "the stop ended in time";
    EXPECT_EQ(takeRecordStopped(), 0.9);
    // All 20 held blocks can still be popped after the stop, and none are dropped.
    EXPECT_EQ(popAll(), testing::encodeWithFreshCodec(pcm));
    EXPECT_EQ(controller->droppedRecordBlocks(), 0u);

    // The next recording starts empty, with a fresh encoder.
    sound->holdCapturedSound(false);
    startRecordingNow();
    const auto next = hear(1, 16);
    deliver(1);
    ASSERT_TRUE(eventually([&] { return takeRecordTime() == 0.04; }));
    // The new recording's single block matches a fresh encoder's output, so no encoder state or
    // queued block carried over.
    EXPECT_EQ(popAll(), testing::encodeWithFreshCodec(next));
}

}  // namespace
}  // namespace nativeaudio
