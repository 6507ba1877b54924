/*
 * Tests the audio controller against a simulated sound device set up by the
 * SimulatedControllerTest fixture. Each test drives the public calls (start, stop, pause, reset,
 * push, pop, take) and then looks at the device's state. It also looks through inside(*controller)
 * at the controller's signals, operation and queues. Start-up-window and thread-start-failure
 * cases are parameterised over each kind of start. The last test runs the public calls from two
 * threads while a third starts and stops, and checks that the controller still accepts a start
 * afterwards.
 */
#include <gtest/gtest.h>

#include <atomic>
#include <chrono>
#include <cstring>
#include <string>
#include <thread>
#include <vector>

#include "control/ThreadStart.h"
#include "support/CoreTestSupport.h"
#include "support/TestSignal.h"
#include "support/ControllerTestView.h"

// The controller's own rules: construction, start guard and start-up window,
// stop, pause, routing, and safety of its calls from several threads.

namespace nativeaudio {
namespace {

using platform::WaitResult;
using platform::WaveDirection;
using Op = platform::SimulatedSound::Operation;
using testing::eventually;

using Clock = std::chrono::steady_clock;

// The Windows-1251 bytes of a UTF-8 text of ASCII and the Cyrillic letters А..я.
std::string toCp1251(const std::string& utf8) {
    constexpr unsigned CyrillicA = 0x410;
    constexpr unsigned Cp1251A = 0xC0;
    std::string out;
    for (std::size_t i = 0; i < utf8.size(); ++i) {
        const auto lead = static_cast<unsigned char>(utf8[i]);
        if (lead < 0x80) {
            out += static_cast<char>(lead);
            continue;
        }
        // Joins a two-byte UTF-8 sequence from the lead byte's low 5 bits and the next byte's low
        // 6, and moves i past the second byte. For example, D0 91 gives 0x411, which maps to 0x411
        // - 0x410 + 0xC0 = 0xC1. Every non-ASCII character is taken to be two bytes long.
        const unsigned code = ((lead & 0x1Fu) << 6) | (static_cast<unsigned char>(utf8[++i]) & 0x3Fu);
        out += static_cast<char>(code - CyrillicA + Cp1251A);
    }
    return out;
}

// Elapsed wall time since start in whole milliseconds, truncated to 32 bits.
std::uint32_t millisecondsSince(Clock::time_point start) {
    return static_cast<std::uint32_t>(
        std::chrono::duration_cast<std::chrono::milliseconds>(Clock::now() - start).count());
}

using AudioControllerTest = testing::SimulatedControllerTest;

TEST_F(AudioControllerTest, CreationFailsWithoutAMixer) {
    sound->setInstalled(false);
    std::string error;
    EXPECT_EQ(AudioController::create(error), nullptr);
    EXPECT_EQ(error, "Отсутствуют микшеры!");
    // The error text comes back as UTF-8, and its Windows-1251 form must match the library's
    // constant byte for byte.
    EXPECT_EQ(std::string(NoMixerTextCp1251), toCp1251(error));
}

TEST_F(AudioControllerTest, StopAllWithNothingRunningTouchesNoEvent) {
    // Both done flags are set by hand first, so the checks below show that a stop with nothing
    // running neither clears them nor raises either stop flag.
    inside(*controller).signals().force(OperationTestView::Signal::RecordDone, true);
    inside(*controller).signals().force(OperationTestView::Signal::PlayDone, true);
    EXPECT_TRUE(controller->stopAll());
    EXPECT_TRUE(inside(*controller).signals().isSignalled(OperationTestView::Signal::RecordDone));
    EXPECT_TRUE(inside(*controller).signals().isSignalled(OperationTestView::Signal::PlayDone));
    EXPECT_FALSE(inside(*controller).signals().isSignalled(OperationTestView::Signal::RecordStop));
    EXPECT_FALSE(inside(*controller).signals().isSignalled(OperationTestView::Signal::PlayStop));
}

TEST_F(AudioControllerTest, IdleControllerRefusesWhatNeedsAnOperation) {
    std::uint8_t frames[RecordBlockBytes] = {};
    EXPECT_FALSE(controller->togglePause());
    EXPECT_FALSE(controller->resetStream());
    EXPECT_FALSE(controller->popRecordBytes(frames));
    EXPECT_FALSE(controller->pushPlayBytes(frames, static_cast<std::int32_t>(codec::FrameBytes), false));
    EXPECT_FALSE(controller->startRecordFile(nullptr));
    EXPECT_FALSE(controller->startPlayFile(nullptr));
    // Refused calls also report no stop for either direction.
    EXPECT_EQ(takeRecordStopped(), std::nullopt);
    EXPECT_EQ(takePlayStopped(), std::nullopt);
}

TEST_F(AudioControllerTest, TogglePauseWhileRecordingPausesThenResumes) {
    startRecordingNow();
    EXPECT_TRUE(controller->togglePause());
    // The first toggle pauses the capture and returns true. The second resumes it and returns
    // false.
    ASSERT_TRUE(sound->waitUntil([&] { return !sound->isStarted(); }));
    EXPECT_FALSE(controller->togglePause());
    EXPECT_TRUE(sound->waitUntil([&] { return sound->isStarted(); })) << "capture resumes";
}

TEST_F(AudioControllerTest, BufferRecordingBeginsAfterItsStartUpWait) {
    const auto start = Clock::now();
    ASSERT_TRUE(controller->startRecordBuffer());
    double seconds = -1.0;
    EXPECT_TRUE(controller->takeRecordTime(&seconds));
    // Right after the start the time already reads 0.0, but no recorded bytes are available yet.
    EXPECT_EQ(seconds, 0.0);
    std::uint8_t frames[RecordBlockBytes];
    EXPECT_FALSE(controller->popRecordBytes(frames));
    ASSERT_TRUE(sound->waitUntil([&] { return sound->isOpen(WaveDirection::Input); }, 3000));
    // The device opens only after the start-up wait. The 50 ms margin allows for the timing of the
    // wait and the clock.
    EXPECT_GE(millisecondsSince(start), RecordStartupWaitMs - 50);
}

// Pairs a case name with one kind of start, so one test body runs against all four starts.
struct WindowCase {
    const char* name;
    bool (*start)(AudioController&);
};

bool startRecordBuffer(AudioController& c) {
    return c.startRecordBuffer();
}
bool startPlayBuffer(AudioController& c) {
    return c.startPlayBuffer();
}
bool startRecordFile(AudioController& c) {
    // The path only matters if the start is accepted. In the window test it is refused before any
    // file is used.
    return c.startRecordFile("/dev/null");
}
bool startPlayFile(AudioController& c) {
    return c.startPlayFile("/dev/null");
}

class StartUpWindowTest : public AudioControllerTest, public ::testing::WithParamInterface<WindowCase> {};

TEST_P(StartUpWindowTest, StartDuringTheWindowIsRefused) {
    ASSERT_TRUE(controller->startRecordBuffer());
    // Precondition: the first start is still in its wait and has not begun recording.
    ASSERT_FALSE(inside(*controller).operation().isRecording()) << "still in its start-up wait";
    EXPECT_FALSE(GetParam().start(*controller));
    // The refused start leaves the pending one in place.
    EXPECT_TRUE(inside(*controller).operation().isStartPending());
}

INSTANTIATE_TEST_SUITE_P(EveryStart, StartUpWindowTest,
                         ::testing::Values(WindowCase{"RecordBuffer", startRecordBuffer},
                                           WindowCase{"PlayBuffer", startPlayBuffer},
                                           WindowCase{"RecordFile", startRecordFile},
                                           WindowCase{"PlayFile", startPlayFile}),
                         [](const auto& testInfo) { return std::string(testInfo.param.name); });

TEST_F(AudioControllerTest, FirstPiecesAreTakenRightAfterAPlaybackStart) {
    // Pre-roll pieces are taken back to back as soon as the start has
    // returned, before the playback thread has begun its run, up to a full queue.
    const auto piece = testing::encodeWithFreshCodec(testing::testSignal(codec::FrameSamples));
    const auto length = static_cast<std::int32_t>(piece.size());
    // Repeated because the gap between the start's return and the playback thread's first run
    // differs from run to run.
    for (int attempt = 0; attempt < 20; ++attempt) {
        SCOPED_TRACE(attempt);
        ASSERT_TRUE(controller->startPlayBuffer());
        for (int i = 0; i < QueueSlots; ++i) {
            EXPECT_TRUE(controller->pushPlayBytes(piece.data(), length, false)) << "piece " << i;
        }
        EXPECT_TRUE(controller->stopAll());
        // The next attempt's start is refused unless the previous operation has fully ended.
        ASSERT_TRUE(waitUntilIdle());
    }
}

TEST_F(AudioControllerTest, SecondStartWhileRecordingIsRefused) {
    startRecordingNow();
    EXPECT_FALSE(controller->startRecordBuffer());
    EXPECT_FALSE(controller->startPlayBuffer());
    EXPECT_TRUE(inside(*controller).operation().isRecording());
}

TEST_F(AudioControllerTest, StopDuringTheStartUpWaitCancelsWithoutOpeningTheDevice) {
    ASSERT_TRUE(controller->startRecordBuffer());
    const auto start = Clock::now();
    EXPECT_TRUE(controller->stopAll());
    EXPECT_LT(millisecondsSince(start), RecordStartupWaitMs) << "the wait is cut short";
    // A stop during the wait ends it early, and the input device is never opened.
    EXPECT_EQ(sound->operationCount(WaveDirection::Input, Op::Open), 0u);
    EXPECT_FALSE(inside(*controller).operation().isStartPending());
    EXPECT_EQ(takeRecordStopped(), 0.0);
    // Exactly one stop is reported, with a time of 0.
    EXPECT_EQ(takeRecordStopped(), std::nullopt);
    EXPECT_TRUE(controller->startRecordBuffer()) << "nothing is left running";
}

TEST_F(AudioControllerTest, ResetStreamWhileRecordingRestartsTheTime) {
    startRecordingNow();
    ASSERT_EQ(takeRecordTime(), 0.0);
    EXPECT_TRUE(controller->resetStream());
    // A reset while recording sets the reported time back to zero.
    EXPECT_EQ(takeRecordTime(), 0.0);
}

TEST_F(AudioControllerTest, ErrorsAreReportedRecordQueueFirst) {
    inside(*controller).playQueue().setError("play");
    inside(*controller).recordQueue().setError("record");
    // takeError reports the record queue's error before the play queue's, one per call, and
    // returns nothing once both are empty.
    EXPECT_EQ(takeError(), "record");
    EXPECT_EQ(takeError(), "play");
    EXPECT_EQ(takeError(), std::nullopt);
}

TEST_F(AudioControllerTest, RecordingThatEndedOnItsOwnAcceptsTheNextStart) {
    startRecordingNow();
    sound->loseDevice(WaveDirection::Input);
    // Losing the device ends the recording without a stop call. The check polls until that stop
    // has been reported.
    ASSERT_TRUE(eventually([&] { return takeRecordStopped().has_value(); }));
    EXPECT_FALSE(inside(*controller).operation().isRecording());
    EXPECT_TRUE(controller->startRecordBuffer());
}

TEST_F(AudioControllerTest, FailedThreadStartReportsTheStopAndLeavesNothingRunning) {
    const std::size_t threadsBefore = testing::processThreadCount();
    {
        ScopedThreadStartFailure noThreads(0);
        EXPECT_FALSE(controller->startRecordBuffer());
    }
    // A start whose thread could not be made still reports a stop with time 0, and no thread is
    // left behind.
    EXPECT_EQ(takeRecordStopped(), 0.0);
    EXPECT_EQ(testing::processThreadCount(), threadsBefore);
    EXPECT_TRUE(controller->startRecordBuffer());
}

struct FileStartCase {
    const char* name;
    bool play;
};

class DeviceThreadStartFailureTest : public AudioControllerTest, public ::testing::WithParamInterface<FileStartCase> {};

TEST_P(DeviceThreadStartFailureTest, StopsTheFileThreadAlreadyStarted) {
    const platform::testing::TemporaryFolder folder;
    const std::string path = folder.path() + "/file.enc";
    // Forty max-size pieces of zeros, so a playback start has a file to read from.
    testing::writeBytes(path, std::vector<std::uint8_t>(40 * MaxPieceBytes, 0));
    const std::size_t threadsBefore = testing::processThreadCount();
    {
        // A count of 1 here, against 0 above, lets the file thread start before the next thread
        // start fails.
        ScopedThreadStartFailure onlyTheFileThread(1);
        EXPECT_FALSE(GetParam().play ? controller->startPlayFile(path.c_str())
                                     : controller->startRecordFile(path.c_str()));
    }
    EXPECT_EQ(testing::processThreadCount(), threadsBefore) << "the file thread has ended";
    EXPECT_FALSE(inside(*controller).operation().isFileBusy());
    // The file thread has ended, and the operation keeps no worker or busy state from it.
    EXPECT_FALSE(inside(*controller).operation().hasFileWorker());
    const auto stopped = GetParam().play ? takePlayStopped() : takeRecordStopped();
    EXPECT_TRUE(stopped.has_value());
    // A recording start is accepted whichever file case ran before it.
    EXPECT_TRUE(controller->startRecordBuffer());
}

INSTANTIATE_TEST_SUITE_P(FileOperations, DeviceThreadStartFailureTest,
                         ::testing::Values(FileStartCase{"RecordFile", false}, FileStartCase{"PlayFile", true}),
                         [](const auto& testInfo) { return std::string(testInfo.param.name); });

TEST_F(AudioControllerTest, DestructionStopsARunningOperation) {
    const std::size_t threadsBefore = testing::processThreadCount();
    startRecordingNow();
    controller.reset();
    // Destroying the controller during a recording closes the input device and ends the
    // controller's threads.
    EXPECT_FALSE(sound->isOpen(WaveDirection::Input));
    EXPECT_EQ(testing::processThreadCount(), threadsBefore);
}

TEST_F(AudioControllerTest, PollingFromOtherThreadsWhileStartingAndStopping) {
    testing::FastDeviceClock clock(*sound);
    std::atomic<bool> done{false};
    // Each poller calls every public call in a loop and ignores the results. The test checks only
    // that nothing hangs or crashes and that a start is accepted after both pollers have ended.
    const auto poll = [&] {
        std::uint8_t frames[MaxPieceBytes] = {};
        char text[ErrorTextSize];
        double seconds = 0.0;
        while (!done.load()) {
            controller->popRecordBytes(frames);
            controller->pushPlayBytes(frames, MaxPieceBytes, false);
            controller->takeRecordTime(&seconds);
            controller->takePlayTime(&seconds);
            controller->takeRecordStopped(&seconds);
            controller->takePlayStopped(&seconds);
            controller->takeError(text);
            controller->takePeak();
            controller->isBuffering();
            controller->resetStream();
            controller->togglePause();
        }
    };
    std::thread first(poll);
    std::thread second(poll);
    for (int cycle = 0; cycle < 40; ++cycle) {
        if (cycle % 2 == 0) {
            controller->startRecordBuffer();
            inside(*controller).operation().recordFileReady();
        } else {
            controller->startPlayBuffer();
        }
        // Sleeps 0 to 6 ms so each stop lands at a different point of the start-up.
        std::this_thread::sleep_for(std::chrono::milliseconds(cycle % 7));
        controller->stopAll();
    }
    done.store(true);
    first.join();
    second.join();
    // Checked after both pollers are joined, when no other thread uses the controller.
    EXPECT_TRUE(controller->startRecordBuffer());
}

}  // namespace
}  // namespace nativeaudio
