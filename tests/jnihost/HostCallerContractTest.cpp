#include <gtest/gtest.h>

#include <signal.h>
#include <sys/mount.h>
#include <unistd.h>

#include <algorithm>
#include <chrono>
#include <filesystem>
#include <optional>
#include <string>
#include <thread>
#include <vector>

#include "HostEndToEndFixture.h"
#include "platform/SoundError.h"
#include "queues/AudioConstants.h"

// What a caller of the exported functions relies on, end to end on the private sound
// server: the final play time is the stream's length whatever the piece sizes, the first
// piece after PlayBuffer is taken, the last sample is heard, a paused recording notices a
// lost server, a Stop after a stall keeps what the sound system held, and a full disk
// leaves whole frames and their time.

namespace nativeaudio::jnihost {
namespace {

constexpr double FrameSeconds = 0.015;
constexpr double TimeTolerance = 0.010;
constexpr double RecordBlockSeconds = 0.045;

std::u16string utf16(const std::string& ascii) {
    return std::u16string(ascii.begin(), ascii.end());
}

struct PieceCase {
    const char* name;
    std::size_t frames;
};

class PieceSizeTest : public HostEndToEndTest, public ::testing::WithParamInterface<PieceCase> {};

TEST_P(PieceSizeTest, FinalTimeIsTheStreamsLengthAndItsLastSampleIsHeard) {
    // One frame short of whole blocks, so that the stream ends inside a piece and a block.
    auto frames = encodeWithFreshCodec(speech);
    frames.resize(frames.size() - codec::FrameBytes);
    startSpeakerRecording();
    ASSERT_TRUE(host.playBuffer());
    ASSERT_TRUE(feedStream(frames, GetParam().frames * codec::FrameBytes));
    std::optional<double> seconds;
    ASSERT_TRUE(eventually([&] { return (seconds = host.playStopped()).has_value(); }, BoundMs));
    const auto heard = stopSpeakerRecording();
    EXPECT_TRUE(platform::testing::findSamples(heard, decodeWithFreshCodec(frames)).has_value())
        << "the speaker did not hear the whole stream to its last sample";
    EXPECT_NEAR(*seconds, static_cast<double>(frames.size() / codec::FrameBytes) * FrameSeconds, TimeTolerance);
    EXPECT_EQ(host.error(), std::nullopt);
}

INSTANTIATE_TEST_SUITE_P(PieceSizes, PieceSizeTest,
                         ::testing::Values(PieceCase{"OneFrame", 1}, PieceCase{"ThreeFrames", 3},
                                           PieceCase{"SevenFrames", 7}, PieceCase{"TenFrames", 10}),
                         [](const auto& testInfo) { return std::string(testInfo.param.name); });

TEST_F(HostEndToEndTest, PlayingAFileEndingInsideABlockReportsItsLength) {
    auto frames = encodeWithFreshCodec(speech);
    frames.resize(frames.size() / MaxPieceBytes * MaxPieceBytes - 3 * codec::FrameBytes);
    nativeaudio::testing::writeBytes(path(std::string("inside.enc")), frames);
    ASSERT_TRUE(host.playFile(utf16(path(std::string("inside.enc")))));
    std::optional<double> seconds;
    ASSERT_TRUE(eventually([&] { return (seconds = host.playStopped()).has_value(); }, BoundMs));
    EXPECT_NEAR(*seconds, static_cast<double>(frames.size() / codec::FrameBytes) * FrameSeconds, TimeTolerance);
    EXPECT_EQ(host.error(), std::nullopt);
}

TEST_F(HostEndToEndTest, TheFirstPieceAfterPlayBufferIsTakenEveryTime) {
    const auto frames = encodeWithFreshCodec(speech);
    const std::span<const std::uint8_t> piece(frames.data(), MaxPieceBytes);
    for (int attempt = 0; attempt < 20; ++attempt) {
        ASSERT_TRUE(host.playBuffer()) << attempt;
        EXPECT_TRUE(host.setBuffer(piece, false)) << "attempt " << attempt << " refused the first piece";
        ASSERT_TRUE(host.stop()) << attempt;
        host.playStopped();
    }
    EXPECT_EQ(host.error(), std::nullopt);
}

// When ResetBuffer comes: at once after PlayBuffer; once the engine waits for its first
// piece; once a first stream has been heard.
enum class ResetMoment { RightAfterPlayBuffer, EngineWaiting, AfterPlayBegan };

struct RestartCase {
    const char* name;
    std::size_t frames;  // the one piece after ResetBuffer, marked last
    ResetMoment moment;
};

class RestartedStreamTest : public HostEndToEndTest, public ::testing::WithParamInterface<RestartCase> {};

TEST_P(RestartedStreamTest, OneLastPieceAfterResetBufferPlaysAndEnds) {
    constexpr auto EngineStartup = 300ms;
    const auto frames = encodeWithFreshCodec(speech);
    ASSERT_TRUE(host.playBuffer());
    if (GetParam().moment == ResetMoment::EngineWaiting) {
        // Nothing reports that the engine waits for its first piece; it has started
        // well within this.
        std::this_thread::sleep_for(EngineStartup);
    } else if (GetParam().moment == ResetMoment::AfterPlayBegan) {
        for (std::size_t at = 0; at < 4 * MaxPieceBytes; at += MaxPieceBytes) {
            const std::span<const std::uint8_t> piece(frames.data() + at, MaxPieceBytes);
            ASSERT_TRUE(eventually([&] { return host.setBuffer(piece, false); }, BoundMs));
        }
        ASSERT_TRUE(eventually([&] { return host.playTime().value_or(0.0) > 0.0; }, BoundMs));
    }
    ASSERT_TRUE(host.resetBuffer());
    const std::span<const std::uint8_t> last(frames.data(), GetParam().frames * codec::FrameBytes);
    ASSERT_TRUE(host.setBuffer(last, true));
    std::optional<double> seconds;
    ASSERT_TRUE(eventually([&] { return (seconds = host.playStopped()).has_value(); }, BoundMs))
        << "the restarted stream never ended";
    EXPECT_NEAR(*seconds, static_cast<double>(GetParam().frames) * FrameSeconds, TimeTolerance);
    EXPECT_EQ(host.error(), std::nullopt);
}

INSTANTIATE_TEST_SUITE_P(
    Restarts, RestartedStreamTest,
    ::testing::Values(RestartCase{"ThreeFramesRightAfterPlayBuffer", 3, ResetMoment::RightAfterPlayBuffer},
                      RestartCase{"TenFramesRightAfterPlayBuffer", 10, ResetMoment::RightAfterPlayBuffer},
                      RestartCase{"ThreeFramesOnceTheEngineWaits", 3, ResetMoment::EngineWaiting},
                      RestartCase{"ThreeFramesAfterPlayBegan", 3, ResetMoment::AfterPlayBegan},
                      RestartCase{"TenFramesAfterPlayBegan", 10, ResetMoment::AfterPlayBegan}),
    [](const auto& testInfo) { return std::string(testInfo.param.name); });

struct StallCase {
    const char* name;
    int seconds;
    // From the process going on to the Stop.
    std::chrono::milliseconds stopAfter;
};

class StallTest : public HostEndToEndTest, public ::testing::WithParamInterface<StallCase> {};

// The whole process held stopped (as a debugger or an overloaded machine does) while it
// records to a file, then a Stop soon after it goes on: the sound the server captured in
// the meantime is in the file. The server hands a backlog over at its own pace (on a
// loaded machine, ten seconds of sound take longer than the Stop may), so the Stop after
// a long stall comes once it had the time to.
TEST_P(StallTest, AStopAfterTheProcessWasHeldStoppedKeepsEverythingCaptured) {
    const std::string file = path(std::string("held.enc"));
    std::vector<std::int16_t> sound;
    for (int repeat = 0; repeat < 2; ++repeat) {
        sound.insert(sound.end(), speech.begin(), speech.end());
    }
    ASSERT_TRUE(host.recordFile(utf16(file)));
    ASSERT_TRUE(waitForCapture());
    const auto captureSeen = Clock::now();
    auto player = playIntoMicrophone(sound);
    std::this_thread::sleep_for(1s);  // a second of recording under way, then the stall
    ChildProcess waker(
        {"sh", "-c", "sleep " + std::to_string(GetParam().seconds) + "; kill -CONT " + std::to_string(::getpid())});
    ASSERT_NE(waker.pid(), 0);
    ::raise(SIGSTOP);
    std::this_thread::sleep_for(GetParam().stopAfter);
    const auto stopCalled = Clock::now();
    ASSERT_TRUE(host.stop());
    EXPECT_TRUE(waker.waitFor(BoundMs).has_value());

    const auto frames = nativeaudio::testing::readBytes(file);
    EXPECT_EQ(frames.size() % codec::FrameBytes, 0u);
    const double kept = static_cast<double>(frames.size() / codec::FrameBytes) * FrameSeconds;
    const std::chrono::duration<double> captured = stopCalled - captureSeen;
    // The server's and the device's latency, and what a slow (sanitizer) build cannot
    // encode within the Stop's bound: well under the seconds held during the stall.
    EXPECT_GT(kept, captured.count() - 0.5) << "the sound held for the file during the stall was lost";
    EXPECT_GT(testing::align(decodeWithFreshCodec(frames), sound).correlation, MatchingCorrelation)
        << "the file is not the microphone's sound without gaps: " << kept << " s kept, "
        << static_cast<double>(sound.size()) / 16000.0 << " s played";
    EXPECT_TRUE(host.recordStopped().has_value());
    EXPECT_EQ(host.error(), std::nullopt);
}

INSTANTIATE_TEST_SUITE_P(Stalls, StallTest,
                         ::testing::Values(StallCase{"ThreeSeconds", 3, 100ms}, StallCase{"TenSeconds", 10, 1s}),
                         [](const auto& testInfo) { return std::string(testInfo.param.name); });

// Java that stops polling for a while: the sound it does not take is dropped and
// counted as time, so the time it reads afterwards, and the final time, follow the
// clock; nothing waits for it, and Stop ends the recording at once.
TEST_F(HostEndToEndTest, ARecordingNobodyPollsCountsTheClocksTime) {
    ASSERT_TRUE(host.recordBuffer());
    ASSERT_TRUE(waitForCapture());
    const auto captureSeen = Clock::now();
    std::this_thread::sleep_for(3s);  // nobody polls: the subject
    std::optional<double> read;
    ASSERT_TRUE(eventually([&] { return (read = host.recordTime()).has_value(); }, BoundMs));
    const std::chrono::duration<double> real = Clock::now() - captureSeen;
    const auto stopCalled = Clock::now();
    ASSERT_TRUE(host.stop());
    const auto stopMs = std::chrono::duration_cast<std::chrono::milliseconds>(Clock::now() - stopCalled).count();
    const std::chrono::duration<double> realAtStop = stopCalled - captureSeen;
    std::optional<double> final;
    ASSERT_TRUE(eventually([&] { return (final = host.recordStopped()).has_value(); }, BoundMs));
    RecordProperty("read_ms", static_cast<int>(*read * 1000));
    RecordProperty("real_ms", static_cast<int>(real.count() * 1000));
    RecordProperty("final_ms", static_cast<int>(*final * 1000));
    RecordProperty("stop_ms", static_cast<int>(stopMs));
    // The first block was counted when the capture was seen; the server's latency
    // holds back a little more.
    EXPECT_NEAR(*read, real.count(), TimeTolerance + 0.25) << "the time did not count the sound nobody took";
    EXPECT_NEAR(*final, realAtStop.count(), TimeTolerance + 0.25);
    EXPECT_EQ(host.error(), std::nullopt);
}

// A small file system of its own whose free space is not a whole number of frames.
class SmallDisk {
public:
    explicit SmallDisk(std::string folder) : folder_(std::move(folder)) {
        std::filesystem::create_directories(folder_);
        mounted_ = ::mount("tmpfs", folder_.c_str(), "tmpfs", 0, "size=8k") == 0;
    }
    ~SmallDisk() {
        if (mounted_) {
            ::umount2(folder_.c_str(), MNT_DETACH);
        }
    }
    SmallDisk(const SmallDisk&) = delete;
    SmallDisk& operator=(const SmallDisk&) = delete;
    bool mounted() const { return mounted_; }

private:
    std::string folder_;
    bool mounted_ = false;
};

TEST_F(HostEndToEndTest, AFullDiskLeavesWholeFramesAndTheirTime) {
    SmallDisk disk(path(std::string("small")));
    if (!disk.mounted()) {
        GTEST_SKIP() << "mounting a file system is not allowed here";
    }
    const std::string file = path(std::string("small/speech.enc"));
    ASSERT_TRUE(host.recordFile(utf16(file)));
    // Polled as a caller does: the time may stop, never fall.
    double shown = 0.0;
    std::optional<double> seconds;
    ASSERT_TRUE(eventually(
        [&] {
            if (const auto time = host.recordTime()) {
                EXPECT_GE(*time, shown) << "the time fell";
                shown = std::max(shown, *time);
            }
            return (seconds = host.recordStopped()).has_value();
        },
        BoundMs));
    EXPECT_EQ(host.error(), std::optional<std::string>("No space left on device"));
    const auto size = std::filesystem::file_size(file);
    EXPECT_GT(size, 8192u - codec::FrameBytes);
    EXPECT_EQ(size % codec::FrameBytes, 0u) << "a partial frame was kept";
    EXPECT_GE(*seconds, shown) << "the final time fell below the time shown";
    // The file's time, or more by the blocks still queued for it when the disk filled.
    const double kept = static_cast<double>(size / codec::FrameBytes) * FrameSeconds;
    EXPECT_GE(*seconds, kept - TimeTolerance);
    EXPECT_LE(*seconds, kept + QueueSlots * RecordBlockSeconds + TimeTolerance);
}

TEST_F(VanishingServerTest, APausedRecordingReportsALostServer) {
    ASSERT_TRUE(host.recordBuffer());
    ASSERT_TRUE(waitForCapture());
    ASSERT_TRUE(host.pause());
    std::this_thread::sleep_for(200ms);  // paused for a while: the state under test
    const auto killed = Clock::now();
    server.signal(SIGKILL);
    ASSERT_TRUE(eventually([&] { return host.recordStopped().has_value(); }, BoundMs)) << "not noticed while paused";
    const auto noticedMs = std::chrono::duration_cast<std::chrono::milliseconds>(Clock::now() - killed).count();
    RecordProperty("noticed_after_ms", static_cast<int>(noticedMs));
    EXPECT_EQ(host.error(), platform::soundErrorText(platform::toResult(platform::SoundError::ServerLost)));
    EXPECT_EQ(host.error(), std::nullopt) << "reported once";
}

}  // namespace
}  // namespace nativeaudio::jnihost
