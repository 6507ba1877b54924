#include <gtest/gtest.h>

#include <fcntl.h>
#include <sys/ioctl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cerrno>
#include <cmath>
#include <chrono>
#include <future>
#include <optional>
#include <string>
#include <thread>
#include <vector>

#include "platform/SystemError.h"
#include "support/CoreTestSupport.h"
#include "support/TestSignal.h"
#include "support/ControllerTestView.h"

// Files that block: FIFOs with and without a process at the other end, and a
// transfer that hangs. Stop and destruction return within their bound and
// nothing a thread still uses is freed under it.

namespace nativeaudio {
namespace {

using platform::WaveDirection;
using testing::eventually;
using testing::testSignal;
using Clock = std::chrono::steady_clock;

// Stop waits at most 500 ms per thread, plus a short exit of each.
constexpr auto StopBound = std::chrono::milliseconds(2 * ThreadEndTimeoutMs + 2 * ThreadExitGraceMs + 100);

class BlockingFileTest : public testing::SimulatedControllerTest {
protected:
    void SetUp() override {
        SimulatedControllerTest::SetUp();
        ASSERT_FALSE(scratch.path().empty());
        fifo = scratch.path() + "/pipe";
        ASSERT_EQ(::mkfifo(fifo.c_str(), 0600), 0);
    }

    // The FIFO's other end, opened before the library opens its own, as by a
    // process already waiting there. For writing it is opened read-write, which
    // never blocks; the test never reads from it.
    int openOtherEnd(int flags) {
        const int fd = ::open(fifo.c_str(), flags | O_NONBLOCK | O_CLOEXEC);
        if (fd >= 0) {
            ::fcntl(fd, F_SETFL, ::fcntl(fd, F_GETFL) & ~O_NONBLOCK);
        }
        return fd;
    }

    static std::vector<std::uint8_t> readToEnd(int fd) {
        std::vector<std::uint8_t> bytes;
        std::uint8_t chunk[4096];
        for (ssize_t n = 0; (n = ::read(fd, chunk, sizeof chunk)) > 0;) {
            bytes.insert(bytes.end(), chunk, chunk + n);
        }
        ::close(fd);
        return bytes;
    }

    platform::testing::TemporaryFolder scratch;
    std::string fifo;
};

TEST_F(BlockingFileTest, RecordingIntoAFifoNobodyReadsFailsAtOnceWithTheSystemText) {
    const auto start = Clock::now();
    ASSERT_TRUE(controller->startRecordFile(fifo.c_str()));
    EXPECT_TRUE(waitUntilIdle(1000));
    EXPECT_TRUE(controller->stopAll());
    EXPECT_LT(Clock::now() - start, StopBound);
    EXPECT_EQ(takeError(), platform::systemErrorText(ENXIO));
    EXPECT_TRUE(takeRecordStopped().has_value());
}

TEST_F(BlockingFileTest, PlayingAFifoNobodyWritesEndsAtOnceWithNothingPlayed) {
    ASSERT_TRUE(controller->startPlayFile(fifo.c_str()));
    EXPECT_TRUE(waitUntilIdle(1000));
    EXPECT_TRUE(takePlayStopped().has_value());
    EXPECT_TRUE(sound->playedSamples().empty());
}

TEST_F(BlockingFileTest, RecordsIntoAPipeThatAnotherProcessReads) {
    const int fd = openOtherEnd(O_RDONLY);
    ASSERT_GE(fd, 0);
    ASSERT_TRUE(controller->startRecordFile(fifo.c_str()));
    // Read only once the library's end is open: before, the pipe has no writer and reads end at once.
    ASSERT_TRUE(eventually([&] { return inside(*controller).operation().isFileBusy(); }));
    auto received = std::async(std::launch::async, [fd] { return readToEnd(fd); });
    ASSERT_TRUE(sound->waitUntil([&] { return sound->queuedBuffers(WaveDirection::Input) == 4; }));
    const auto pcm = testSignal(3 * RecordBlockSamples, 4);
    sound->pushCaptureSamples(pcm);
    ASSERT_EQ(sound->returnCaptureBuffers(3), 3u);
    ASSERT_TRUE(eventually([&] { return takeRecordTime() == 0.13; }));
    EXPECT_TRUE(controller->stopAll());
    EXPECT_EQ(received.get(), testing::encodeWithFreshCodec(pcm));
    EXPECT_EQ(takeError(), std::nullopt);
}

// The reader takes nothing and then goes away: the write waiting for room in
// the pipe fails while blocks recorded after it are still queued, whose time a
// caller has seen already. The time stops there; it never falls back to what
// the pipe took.
TEST_F(BlockingFileTest, TheTimeNeverFallsWhenAWriteFailsBehindTheRecording) {
    constexpr int PipeBytes = 4096;
    constexpr std::size_t Blocks = PipeBytes / RecordBlockBytes + 6;
    int fd = openOtherEnd(O_RDONLY);
    ASSERT_GE(fd, 0);
    ASSERT_GE(::fcntl(fd, F_SETPIPE_SZ, PipeBytes), PipeBytes);
    ASSERT_TRUE(controller->startRecordFile(fifo.c_str()));
    ASSERT_TRUE(eventually([&] { return inside(*controller).operation().isFileBusy(); }));
    ASSERT_TRUE(sound->waitUntil([&] { return sound->queuedBuffers(WaveDirection::Input) == 4; }));
    sound->pushCaptureSamples(testSignal(Blocks * RecordBlockSamples, 6));
    for (std::size_t i = 0; i < Blocks; ++i) {
        ASSERT_EQ(sound->returnCaptureBuffers(1), 1u);
        ASSERT_TRUE(sound->waitUntil([&] { return sound->queuedBuffers(WaveDirection::Input) == 4; }));
    }
    const double counted =
        std::floor(static_cast<double>(Blocks * RecordBlockSamples) * HundredthsPerSecond * SecondsPerSample) *
        SecondsPerHundredth;
    std::optional<double> seen;
    ASSERT_TRUE(eventually([&] {
        if (const auto time = takeRecordTime()) {
            seen = time;
        }
        return seen == counted;
    }));
    int waiting = 0;
    ASSERT_EQ(::ioctl(fd, FIONREAD, &waiting), 0);
    ASSERT_LT(static_cast<std::size_t>(waiting), Blocks * RecordBlockBytes) << "the pipe holds them all";
    ::close(fd);
    ASSERT_TRUE(waitUntilIdle(5000));
    EXPECT_EQ(takeError(), platform::systemErrorText(EPIPE));
    if (const auto time = takeRecordTime()) {
        EXPECT_GE(*time, counted) << "the time fell";
    }
    EXPECT_EQ(takeRecordStopped(), counted) << "the final time fell below the time already seen";
}

TEST_F(BlockingFileTest, PlaysFromAPipeThatAnotherProcessWrites) {
    const auto bytes = testing::encodeWithFreshCodec(testSignal(3 * PlaySlotSamples + 2 * codec::FrameSamples, 5));
    const int fd = openOtherEnd(O_RDWR);
    ASSERT_GE(fd, 0);
    testing::FastDeviceClock clock(*sound);
    ASSERT_TRUE(controller->startPlayFile(fifo.c_str()));
    ASSERT_EQ(::write(fd, bytes.data(), bytes.size()), static_cast<ssize_t>(bytes.size()));
    // Closed only once the library's end is open: a pipe that nobody has open loses its content.
    ASSERT_TRUE(eventually([&] { return inside(*controller).operation().isFileBusy(); }));
    ::close(fd);
    EXPECT_TRUE(waitUntilIdle(10000));
    EXPECT_EQ(sound->playedSamples(), testing::decodeWithFreshCodec(bytes));
    EXPECT_EQ(takeError(), std::nullopt);
}

// A playback from a FIFO whose writer sends one frame and then neither writes
// nor closes: the play-file thread waits in its read, which a stop ends.
TEST_F(BlockingFileTest, AStopEndsAPlaybackWaitingForAFifoAtOnce) {
    const int writerFd = openOtherEnd(O_RDWR);
    ASSERT_GE(writerFd, 0);
    ASSERT_TRUE(controller->startPlayFile(fifo.c_str()));
    const std::vector<std::uint8_t> frame(codec::FrameBytes, 0);
    ASSERT_EQ(::write(writerFd, frame.data(), frame.size()), static_cast<ssize_t>(frame.size()));
    // Once the frame has left the pipe the thread is inside its read of a whole piece.
    ASSERT_TRUE(eventually([&] {
        int queued = -1;
        return ::ioctl(writerFd, FIONREAD, &queued) == 0 && queued == 0;
    }));
    const auto start = Clock::now();
    EXPECT_TRUE(controller->stopAll());
    const auto took = Clock::now() - start;
    EXPECT_LT(took, std::chrono::milliseconds(ThreadEndTimeoutMs))
        << std::chrono::duration_cast<std::chrono::milliseconds>(took).count() << " ms";
    EXPECT_EQ(takeError(), std::nullopt) << "the read ended: nothing was left running";
    EXPECT_TRUE(takePlayStopped().has_value());
    EXPECT_TRUE(controller->startPlayBuffer()) << "the next start is accepted at once";
    EXPECT_TRUE(controller->stopAll());
    ::close(writerFd);
}

// A recording into a FIFO whose reader takes nothing: the pipe is full, and the
// record-file thread hangs in its write until the reader goes.
class HungTransferTest : public BlockingFileTest {
protected:
    void startHungRecording() {
        readerFd = openOtherEnd(O_RDONLY);
        ASSERT_GE(readerFd, 0);
        fillerFd = ::open(fifo.c_str(), O_WRONLY | O_NONBLOCK | O_CLOEXEC);
        ASSERT_GE(fillerFd, 0);
        const std::vector<std::uint8_t> bytes(4096, 0);
        while (::write(fillerFd, bytes.data(), bytes.size()) > 0) {
        }
        ASSERT_EQ(errno, EAGAIN) << "the pipe is full";
        ASSERT_TRUE(controller->startRecordFile(fifo.c_str()));
        ASSERT_TRUE(sound->waitUntil([&] { return sound->queuedBuffers(WaveDirection::Input) == 4; }));
        sound->pushCaptureSamples(testSignal(RecordBlockSamples, 7));
        ASSERT_EQ(sound->returnCaptureBuffers(1), 1u);
        // A block is queued or being written: after a stop the thread writes it, and hangs.
        ASSERT_TRUE(eventually([&] { return takeRecordTime() == 0.04; }));
    }

    void releaseReader() {
        for (int* fd : {&fillerFd, &readerFd}) {
            if (*fd >= 0) {
                ::close(*fd);
                *fd = -1;
            }
        }
    }

    void TearDown() override {
        releaseReader();
        if (controller) {
            EXPECT_TRUE(waitUntilIdle(5000));
        }
        BlockingFileTest::TearDown();
    }

    int readerFd = -1;
    int fillerFd = -1;
};

TEST_F(HungTransferTest, StopReturnsInTimeAndStartsAreRefusedWithATextUntilTheThreadEnds) {
    startHungRecording();
    const auto start = Clock::now();
    EXPECT_TRUE(controller->stopAll());
    EXPECT_LT(Clock::now() - start, StopBound);
    EXPECT_EQ(takeError(), OperationNotEndedText);
    EXPECT_TRUE(inside(*controller).operation().hasFileWorker()) << "the hung thread keeps what it uses";

    EXPECT_FALSE(controller->startPlayBuffer());
    EXPECT_EQ(takeError(), OperationNotEndedText);

    releaseReader();
    ASSERT_TRUE(waitUntilIdle(5000));
    EXPECT_TRUE(takeRecordStopped().has_value());
    EXPECT_EQ(takeError(), platform::systemErrorText(EPIPE)) << "the write that hung";
    EXPECT_TRUE(controller->startPlayBuffer()) << "accepted once the thread has ended";
    EXPECT_TRUE(controller->stopAll());
}

TEST_F(HungTransferTest, DestructionReturnsInTimeAndTheLastThreadFreesTheController) {
    const std::size_t threadsBefore = testing::processThreadCount();
    startHungRecording();
    const auto start = Clock::now();
    controller.reset();
    EXPECT_LT(Clock::now() - start, StopBound);
    EXPECT_GT(testing::processThreadCount(), threadsBefore) << "the hung threads still run";
    releaseReader();
    EXPECT_TRUE(eventually([&] { return testing::processThreadCount() == threadsBefore; }, 5000));
}

}  // namespace
}  // namespace nativeaudio
