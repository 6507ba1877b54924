/*
 * Tests recording into and playing from encoded files on the simulated sound devices, with the
 * file threads doing the work. The fixture starts a file recording and waits for the controller to
 * keep four input buffers queued. It then feeds test sound and hands the buffers back one at a
 * time, so each block reaches the file in turn. Each test checks the file or the played samples
 * against a fresh codec. It also checks the stop, time and error reports taken from the
 * controller, and for faults (missing paths, full disk, size limits, failed close, stalls) it
 * checks that the report comes once and that no device or thread is left behind.
 */
#include <gtest/gtest.h>

#include <sys/resource.h>

#include <cerrno>
#include <chrono>
#include <csignal>
#include <filesystem>
#include <optional>
#include <string>
#include <thread>
#include <vector>

#include "platform/File.h"
#include "platform/SystemError.h"
#include "support/CoreTestSupport.h"
#include "support/TestSignal.h"
#include "support/ControllerTestView.h"

// Recording into and playing from encoded files, with the file threads, on
// the simulated devices.

namespace nativeaudio {
namespace {

using platform::WaveDirection;
using Op = platform::SimulatedSound::Operation;
using testing::eventually;
using testing::testSignal;

using Clock = std::chrono::steady_clock;
// The number of input buffers the tests expect the controller to keep queued while a recording
// runs; every wait on the input queue compares against it.
constexpr std::uint32_t Input4 = 4;

// Each test gets a fresh simulated controller from the base fixture and a temporary folder for its
// files.
class FileTransferTest : public testing::SimulatedControllerTest {
protected:
    void SetUp() override {
        SimulatedControllerTest::SetUp();
        // Every path below is built on the folder, so an empty path would send files to the root.
        ASSERT_FALSE(scratch.path().empty());
    }

    void startFileRecording(const std::string& path) {
        ASSERT_TRUE(controller->startRecordFile(path.c_str()));
        // Reaching four queued buffers shows the recording is under way, and it leaves record() a
        // buffer to return.
        ASSERT_TRUE(sound->waitUntil([&] { return sound->queuedBuffers(WaveDirection::Input) == Input4; }));
    }

    // Hears `count` blocks of test sound and gives them back buffer by buffer.
    std::vector<std::int16_t> record(std::size_t count, std::uint32_t seed) {
        // All samples are pushed first; the loop then hands back one buffer and waits until the
        // queue is back to four before the next, so the controller takes and requeues each block
        // before it sees another.
        auto pcm = testSignal(count * RecordBlockSamples, seed);
        sound->pushCaptureSamples(pcm);
        for (std::size_t i = 0; i < count; ++i) {
            EXPECT_EQ(sound->returnCaptureBuffers(1), 1u);
            EXPECT_TRUE(sound->waitUntil([&] { return sound->queuedBuffers(WaveDirection::Input) == Input4; }));
        }
        return pcm;
    }

    bool playsToTheEnd() {
        // The && stops at a failed idle wait without reading stop reports; the second
        // takePlayStopped must find nothing, so a stop reported twice fails.
        return waitUntilIdle(10000) && takePlayStopped().has_value() && !takePlayStopped().has_value();
    }

    platform::testing::TemporaryFolder scratch;
    // A reference into scratch: it is valid only because scratch is declared, and so constructed,
    // before it.
    const std::string& folder = scratch.path();
};

TEST_F(FileTransferTest, RecordedFileHoldsEveryQueuedBlockAndPlaysBackTheSameFrames) {
    const std::string path = folder + "/speech.enc";
    startFileRecording(path);
    const auto pcm = record(9, 1);
    controller->stopAll();  // at once: the blocks may still be queued
    const auto file = testing::readBytes(path);
    // All nine blocks reach the file even though the stop did not wait, and the bytes must equal
    // what a newly made codec produces for the same samples.
    EXPECT_EQ(file.size(), 9 * RecordBlockBytes);
    EXPECT_EQ(file, testing::encodeWithFreshCodec(pcm));

    testing::FastDeviceClock clock(*sound);
    ASSERT_TRUE(controller->startPlayFile(path.c_str()));
    EXPECT_TRUE(playsToTheEnd());
    // What the device played must be the file decoded by a newly made codec, frame for frame.
    EXPECT_EQ(sound->playedSamples(), testing::decodeWithFreshCodec(file));
    EXPECT_EQ(takeError(), std::nullopt);
}

TEST_F(FileTransferTest, FileRecordingSkipsTheStartUpWait) {
    const auto start = Clock::now();
    startFileRecording(folder + "/quick.enc");
    // Starting a file recording, up to four queued buffers, must take less time than the recording
    // start-up wait would.
    EXPECT_LT(Clock::now() - start, std::chrono::milliseconds(RecordStartupWaitMs));
}

TEST_F(FileTransferTest, JavaGetsNoBlocksDuringAFileRecording) {
    const std::string path = folder + "/file-only.enc";
    startFileRecording(path);
    const auto pcm = record(1, 2);
    std::uint8_t frames[RecordBlockBytes];
    // A file recording hands nothing to the block queue that popRecordBytes reads.
    EXPECT_FALSE(controller->popRecordBytes(frames));
    controller->stopAll();
    EXPECT_EQ(testing::readBytes(path), testing::encodeWithFreshCodec(pcm));
}

// One file length to play, with the playing time the controller must report at the end.
struct LengthCase {
    std::size_t bytes;
    double seconds;  // final playing time
};

class FileLengthTest : public FileTransferTest, public ::testing::WithParamInterface<LengthCase> {};

TEST_P(FileLengthTest, PlaysTheWholeFramesAndEndsByItself) {
    // Integer division drops any partial tail, so 600 and 605 bytes give the same frame count.
    const std::size_t frames = GetParam().bytes / codec::FrameBytes;
    auto bytes = testing::encodeWithFreshCodec(testSignal(frames * codec::FrameSamples, 3));
    // Pads the encoded whole frames with the fill byte up to the case's length, so the file ends
    // in a piece shorter than a frame.
    bytes.resize(GetParam().bytes, 0x5A);  // a tail shorter than a frame
    const std::string path = folder + "/length.enc";
    testing::writeBytes(path, bytes);

    testing::FastDeviceClock clock(*sound);
    ASSERT_TRUE(controller->startPlayFile(path.c_str()));
    EXPECT_TRUE(playsToTheEnd());
    // Cuts the tail back off: only the whole frames are expected to be decoded and played.
    bytes.resize(frames * codec::FrameBytes);
    EXPECT_EQ(sound->playedSamples(), testing::decodeWithFreshCodec(bytes));
    // An exact comparison of doubles: the reported time must come out as the table's value.
    EXPECT_EQ(takePlayTime(), GetParam().seconds);
    EXPECT_EQ(takeError(), std::nullopt);
}

// The times are whole frames at 15 ms each, cut to hundredths: 605 bytes reports the same 0.30 as
// 600 because the five-byte tail plays nothing, and 0 and 5 bytes report 0.0.
INSTANTIATE_TEST_SUITE_P(Table, FileLengthTest,
                         ::testing::Values(LengthCase{0, 0.0}, LengthCase{5, 0.0}, LengthCase{450, 0.22},
                                           LengthCase{600, 0.30}, LengthCase{605, 0.30}, LengthCase{3000, 1.50},
                                           LengthCase{8010, 4.00}));

TEST_F(FileTransferTest, MissingPlayFileReportsTheSystemTextAndTheName) {
    const std::string path = folder + "/missing.enc";
    // The missing file does not stop startPlayFile from accepting; the failure comes later through
    // takeError.
    EXPECT_TRUE(controller->startPlayFile(path.c_str()));
    EXPECT_TRUE(playsToTheEnd());
    // The error is the system's text for ENOENT, then ": " and the path, reported once, and no
    // output device is ever opened.
    EXPECT_EQ(takeError(), platform::systemErrorText(ENOENT) + ": " + path);
    EXPECT_EQ(takeError(), std::nullopt);
    EXPECT_EQ(sound->operationCount(WaveDirection::Output, Op::Open), 0u);
}

TEST_F(FileTransferTest, RecordFileInAMissingFolderReportsTheSystemTextAlone) {
    const std::string path = folder + "/no/such/folder/speech.enc";
    EXPECT_TRUE(controller->startRecordFile(path.c_str()));
    EXPECT_TRUE(waitUntilIdle());
    EXPECT_TRUE(takeRecordStopped().has_value());
    EXPECT_EQ(takeRecordStopped(), std::nullopt);
    // Unlike a missing play file, the text carries no path; the recording still reports one stop
    // and never opens an input device.
    EXPECT_EQ(takeError(), platform::systemErrorText(ENOENT));
    EXPECT_EQ(sound->operationCount(WaveDirection::Input, Op::Open), 0u);
}

TEST_F(FileTransferTest, FullDiskIsReportedOnceAndEndsTheRecording) {
    // Opening /dev/full succeeds but every write to it fails with ENOSPC, so the first block
    // written ends the recording.
    startFileRecording("/dev/full");
    record(1, 4);
    EXPECT_TRUE(waitUntilIdle());
    EXPECT_TRUE(takeRecordStopped().has_value());
    EXPECT_EQ(takeError(), platform::systemErrorText(ENOSPC));
    EXPECT_EQ(takeError(), std::nullopt);
    // The failed write also closes the input device.
    EXPECT_FALSE(sound->isOpen(WaveDirection::Input));
}

// Limits the size of files this process writes, for the life of the object.
class FileSizeLimit {
public:
    // Saves the current limits first so the destructor can put them back; only the soft limit is
    // lowered, the hard limit stays as saved.
    explicit FileSizeLimit(rlim_t bytes) {
        ::getrlimit(RLIMIT_FSIZE, &saved_);
        previousHandler_ = std::signal(SIGXFSZ, SIG_IGN);  // a write past it fails instead
        rlimit limit = saved_;
        limit.rlim_cur = bytes;
        ::setrlimit(RLIMIT_FSIZE, &limit);
    }
    // The limit is lifted before the signal's handler comes back, so no write between the two can
    // raise the signal under its old handler.
    ~FileSizeLimit() {
        ::setrlimit(RLIMIT_FSIZE, &saved_);
        std::signal(SIGXFSZ, previousHandler_);
    }
    // Not copyable, so one saved state is never restored twice.
    FileSizeLimit(const FileSizeLimit&) = delete;
    FileSizeLimit& operator=(const FileSizeLimit&) = delete;

private:
    rlimit saved_{};
    void (*previousHandler_)(int) = nullptr;
};

TEST_F(FileTransferTest, FailedWriteKeepsWhatWasWrittenBefore) {
    const std::string path = folder + "/limited.enc";
    std::vector<std::int16_t> written;
    {
        // The limit is exactly two blocks, so the first two blocks fit and the third write crosses
        // it.
        FileSizeLimit limit(2 * RecordBlockBytes);
        startFileRecording(path);
        written = record(2, 5);
        // Waiting until both blocks are on disk before the third is captured makes the third
        // block's write the one that fails.
        ASSERT_TRUE(eventually([&] { return std::filesystem::file_size(path) == 2 * RecordBlockBytes; }));
        record(1, 6);
        EXPECT_TRUE(waitUntilIdle());
    }
    // The limit and the signal setting are undone when the block ends, before these checks run.
    EXPECT_EQ(takeError(), platform::systemErrorText(EFBIG));
    EXPECT_EQ(takeError(), std::nullopt);
    EXPECT_TRUE(takeRecordStopped().has_value());
    // The file keeps exactly the two blocks written before the failure.
    EXPECT_EQ(testing::readBytes(path), testing::encodeWithFreshCodec(written));
}

TEST_F(FileTransferTest, WriteCutShortKeepsWholeFramesAndTheirTime) {
    // Two blocks and 50 bytes fit: the file keeps the two blocks and one more
    // frame; the final time is what the file holds (seven frames), or the
    // three blocks when they were counted before the write failed.
    constexpr std::uint64_t Room = 2 * RecordBlockBytes + 50;
    // Of the 50 bytes of room after two blocks, only whole frames are kept, which is one frame.
    constexpr std::size_t KeptBytes = 2 * RecordBlockBytes + codec::FrameBytes;
    struct Case {
        const char* name;
        bool kernelLimit;  // the system's file size limit, or the file layer's injected full disk
        int error;
    };
    // One case injects ENOSPC through the file layer; the other lets the kernel's size limit fail
    // the write, which gives EFBIG.
    for (const Case c : {Case{"full disk", false, ENOSPC}, Case{"file size limit", true, EFBIG}}) {
        SCOPED_TRACE(c.name);
        // The error number in the name keeps each case's file apart.
        const std::string path = folder + "/cut-" + std::to_string(c.error) + ".enc";
        std::vector<std::int16_t> pcm;
        std::optional<double> counted;
        {
            // Only one of the two optionals is filled; both are destroyed when the block ends,
            // which lifts the limit before the checks.
            std::optional<FileSizeLimit> sizeLimit;
            std::optional<platform::ScopedWriteLimit> fullDisk;
            if (c.kernelLimit) {
                sizeLimit.emplace(Room);
            } else {
                fullDisk.emplace(Room, ENOSPC);
            }
            startFileRecording(path);
            pcm = record(3, 7);
            // The third block was counted before or after the write that failed
            // took it: the time a caller sees is the three blocks or the file's.
            counted = takeRecordTime();
            EXPECT_TRUE(waitUntilIdle());
        }
        EXPECT_EQ(takeError(), platform::systemErrorText(c.error));
        // On failure the message shows -1 when no time could be taken.
        ASSERT_TRUE(counted == 0.13 || counted == 0.10) << counted.value_or(-1.0);
        // The final stop time must equal the time read during the recording, whichever of the two
        // values it was.
        EXPECT_EQ(takeRecordStopped(), counted) << "the time stops, never falls";
        const auto file = testing::readBytes(path);
        EXPECT_EQ(file.size(), KeptBytes);
        auto expected = testing::encodeWithFreshCodec(pcm);
        // The kept bytes must be the start of the full encoding of the three blocks, cut to
        // KeptBytes.
        expected.resize(KeptBytes);
        EXPECT_EQ(file, expected);
    }
}

// After a stall the sound system holds what it captured meanwhile and hands it
// over as fast as buffers come: more than the record queue's ten slots hold.
TEST_F(FileTransferTest, BacklogAfterAStallReachesTheFileWhole) {
    const std::string path = folder + "/backlog.enc";
    startFileRecording(path);
    const auto pcm = testSignal(30 * RecordBlockSamples, 8);
    sound->pushCaptureSamples(pcm);
    // The samples of all 30 blocks are pushed before the sound system is told to hold them, so
    // they come as one backlog.
    sound->holdCapturedSound(true);
    const auto bytes = 30 * RecordBlockBytes;
    // Waits up to 5000 ms for all 30 blocks to be in the file before stopping.
    EXPECT_TRUE(eventually([&] { return std::filesystem::file_size(path) == bytes; }, 5000));
    controller->stopAll();
    EXPECT_EQ(testing::readBytes(path), testing::encodeWithFreshCodec(pcm));
    EXPECT_EQ(takeError(), std::nullopt);
}

TEST_F(FileTransferTest, StopRightAfterAStallKeepsWhatTheSoundSystemHeld) {
    const std::string path = folder + "/stalled.enc";
    startFileRecording(path);
    // The process stood still for 0.7 s while the sound system captured.
    std::this_thread::sleep_for(std::chrono::milliseconds(14 * RecordBlockMs));
    // Fourteen blocks, matching the time slept.
    const auto pcm = testSignal(14 * RecordBlockSamples, 9);
    sound->pushCaptureSamples(pcm);
    sound->holdCapturedSound(true);
    // The stop comes right after the held sound is released, with no wait for the file thread.
    controller->stopAll();
    EXPECT_EQ(takeError(), std::nullopt) << "the stop ended in time";
    // All 14 held blocks must still reach the file.
    EXPECT_EQ(testing::readBytes(path), testing::encodeWithFreshCodec(pcm));
    EXPECT_EQ(takeRecordStopped(), 0.63);
}

TEST_F(FileTransferTest, JavaPiecesAndEndMarksAreRefusedDuringAFilePlayback) {
    const std::string path = folder + "/file.enc";
    const auto fileBytes = testing::encodeWithFreshCodec(testSignal(4 * PlaySlotSamples, 8));
    testing::writeBytes(path, fileBytes);
    const auto javaBytes = testing::encodeWithFreshCodec(testSignal(PlaySlotSamples, 9));
    ASSERT_TRUE(controller->startPlayFile(path.c_str()));
    // Waits until the file is playing, so the refusals below come from the file playback and not
    // from a start that has not yet finished.
    ASSERT_TRUE(eventually([&] { return inside(*controller).operation().isPlaying(); }));
    // A full piece of pushed bytes is refused.
    EXPECT_FALSE(controller->pushPlayBytes(javaBytes.data(), MaxPieceBytes, false));
    EXPECT_FALSE(controller->pushPlayBytes(javaBytes.data(), 0, true)) << "an end mark would cut the file short";
    // The clock is created only after the refusals, for the playback that follows.
    testing::FastDeviceClock clock(*sound);
    EXPECT_TRUE(playsToTheEnd());
    EXPECT_EQ(sound->playedSamples(), testing::decodeWithFreshCodec(fileBytes));
}

TEST_F(FileTransferTest, FailedCloseOfTheRecordedFileIsReportedWithTheSystemText) {
    const std::string path = folder + "/closed.enc";
    startFileRecording(path);
    record(2, 10);
    {
        // Held in a block so that only the close done by this stop fails, with EIO.
        platform::ScopedCloseFailure failClose(EIO);
        // The stop still succeeds; the close failure is reported separately through takeError.
        EXPECT_TRUE(controller->stopAll());
    }
    EXPECT_EQ(takeError(), platform::systemErrorText(EIO));
    EXPECT_EQ(takeError(), std::nullopt);
    EXPECT_TRUE(takeRecordStopped().has_value());
}

TEST_F(FileTransferTest, StopWhileThePlayFileThreadWaitsForRoom) {
    const std::string path = folder + "/long.enc";
    testing::writeBytes(path, testing::encodeWithFreshCodec(testSignal(40 * PlaySlotSamples, 7)));
    // Counted before the start, so the count after the stop shows whether the file thread was left
    // running.
    const std::size_t threadsBefore = testing::processThreadCount();
    // With output stalled nothing drains, so the play queue fills and the file thread has to wait
    // for room.
    sound->setStalled(WaveDirection::Output, true);
    ASSERT_TRUE(controller->startPlayFile(path.c_str()));
    // The first push that finds the queue full ends buffering; the thread then waits for room.
    ASSERT_TRUE(eventually([&] { return inside(*controller).operation().isFileBusy() && !controller->isBuffering(); }));

    const auto start = Clock::now();
    EXPECT_TRUE(controller->stopAll());
    // The stop must return within twice ThreadEndTimeoutMs even though the thread was waiting.
    EXPECT_LT(Clock::now() - start, std::chrono::milliseconds(2 * ThreadEndTimeoutMs));
    EXPECT_FALSE(inside(*controller).operation().isFileBusy());
    EXPECT_FALSE(inside(*controller).operation().hasFileWorker());
    EXPECT_FALSE(sound->isOpen(WaveDirection::Output));
    // The file thread must be gone, not merely idle.
    EXPECT_EQ(testing::processThreadCount(), threadsBefore);
    EXPECT_TRUE(takePlayStopped().has_value());
}

}  // namespace
}  // namespace nativeaudio
