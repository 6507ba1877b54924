/*
 * Drives the loaded library through NativeAudioHost against the test sound server, as a Java
 * caller would. It covers recording to memory and to a file, playback from a file and from a fed
 * stream, pause, reset, and the reports left when the server dies or is missing. Each test starts
 * from the fixture's fresh controller and ends with its stop, delete and fault check. Stop reports
 * and error texts are read once: a second read returns nothing. NoServerTest runs once per
 * operation kind and starts each kind twice, showing that the first failure leaves the controller
 * usable.
 */
#include <gtest/gtest.h>

#include <chrono>
#include <cmath>
#include <optional>
#include <string>
#include <thread>
#include <vector>

#include "HostEndToEndFixture.h"
#include "platform/SoundError.h"
#include "queues/AudioConstants.h"

// The whole library through its exported functions, on the private sound server in real
// time, as a Java program uses it: speech played into the server's microphone sink comes
// back as frames in memory or in a file, and what is played is found on its speaker sink
// sample for sample.

namespace nativeaudio::jnihost {
namespace {

// Playing starts only after the first captured block, so the speech lands inside the recording
// rather than while the device is still opening.
TEST_F(HostEndToEndTest, RecordsTheMicrophoneToMemoryAsFramesOfExactlyWhatItHeard) {
    ASSERT_TRUE(host.recordBuffer());
    ASSERT_TRUE(waitForCapture());
    auto player = playIntoMicrophone(speech);
    const auto frames = takeBlocksWhilePlaying(*player);
    ASSERT_TRUE(host.stop());
    // The recording also holds the silence before and after the speech, so it must be longer than
    // the speech's own whole frames.
    ASSERT_GT(frames.size(), speech.size() / codec::FrameSamples * codec::FrameBytes);

    testing::expectEncodingOfSpeechInSilence(frames, speech);
    // The helper reports through gtest assertions, and a fatal failure inside it does not end this
    // test, so this check returns before the report checks run.
    if (::testing::Test::HasFatalFailure()) {
        return;
    }
    EXPECT_TRUE(host.recordStopped().has_value());
    EXPECT_EQ(host.error(), std::nullopt);
}

TEST_F(HostEndToEndTest, RecordsToAFileNamedInCyrillicAndPlaysItBackSampleForSample) {
    // Widens the folder path byte by byte into UTF-16 and appends the name, so the host gets the
    // name as a Java string would carry it.
    const std::u16string name = std::u16string(folder.path().begin(), folder.path().end()) + u"/" + CyrillicName;
    ASSERT_TRUE(host.recordFile(name));
    ASSERT_TRUE(waitForCapture());
    auto player = playIntoMicrophone(speech);
    ASSERT_TRUE(player->waitFor(BoundMs).has_value());
    // After the player has ended, half a second more of recording lets the tail of the speech,
    // still in the device's latency, reach the file before the stop.
    ASSERT_TRUE(waitForRecordedFurther(0.5)) << "the recording's time stood still";
    ASSERT_TRUE(host.stop());
    // The file is looked up from the same UTF-16 name through std::filesystem, so it exists only
    // if the library turned the Java string into the same file system name.
    const std::filesystem::path file = path(std::u16string(CyrillicName));
    ASSERT_TRUE(std::filesystem::exists(file)) << "the file has the Java string's name";
    const auto frames = nativeaudio::testing::readBytes(file.string());
    // The file holds only whole blocks, so its size is a multiple of BlockBytes.
    EXPECT_EQ(frames.size() % BlockBytes, 0u);
    EXPECT_GT(testing::align(decodeWithFreshCodec(frames), speech).correlation, MatchingCorrelation);

    startSpeakerRecording();
    // The speaker recording is already running, so the first decoded samples cannot be missed.
    ASSERT_TRUE(host.playFile(name));
    ASSERT_TRUE(playsToItsEnd());
    const auto heard = stopSpeakerRecording();
    // The comparison is against a fresh decode of the same file bytes, so the speaker must have
    // played exactly the decoder's output.
    EXPECT_TRUE(platform::testing::findSamples(heard, decodeWithFreshCodec(frames)).has_value())
        << "the speaker did not hear the decoded file complete and without gaps";
    EXPECT_EQ(host.error(), std::nullopt);
}

TEST_F(HostEndToEndTest, PlaysAFedStreamSampleForSampleAndReportsItsTime) {
    const auto frames = encodeWithFreshCodec(speech);
    startSpeakerRecording();
    ASSERT_TRUE(host.playBuffer());
    // Right after PlayBuffer no piece has been given yet, so the player reports that it is still
    // filling.
    EXPECT_TRUE(host.funGetIsBuffering()) << "filling until the queue first fills";
    ASSERT_TRUE(feedStream(frames));
    std::optional<double> seconds;
    // The assignment inside the predicate keeps the stop report, the played length in seconds,
    // because the report is given only once.
    ASSERT_TRUE(eventually([&] { return (seconds = host.playStopped()).has_value(); }, BoundMs));
    const auto heard = stopSpeakerRecording();
    EXPECT_TRUE(platform::testing::findSamples(heard, decodeWithFreshCodec(frames)).has_value());
    // The stream's length, 15 ms a frame, cut to hundredths.
    const std::size_t frameCount = frames.size() / 30;
    // Worked example: 1000 frames give 1000 × 1.5 = 1500 hundredths, which is 15.00 s. 333 frames
    // give floor(499.5) = 499, which is 4.99 s, not 5.00. So the time is cut, not rounded.
    EXPECT_NEAR(*seconds, std::floor(static_cast<double>(frameCount) * 1.5) / 100.0, 0.001);
    EXPECT_EQ(host.error(), std::nullopt);
}

TEST_F(HostEndToEndTest, PauseHoldsTheRecordingTimeResumeGoesOnStopReturnsPromptly) {
    ASSERT_TRUE(host.recordBuffer());
    ASSERT_TRUE(waitForCapture());
    ASSERT_TRUE(host.pause()) << "paused";
    std::this_thread::sleep_for(200ms);  // a block under way when paused comes in
    // This read may still carry time from the block that came in after the pause, so it is thrown
    // away before the pause itself is measured.
    host.recordTime();
    std::this_thread::sleep_for(400ms);  // the pause under test
    EXPECT_EQ(host.recordTime(), std::nullopt) << "no time passes while paused";
    // Pause toggles: the second call resumes, and its false result means running again.
    EXPECT_FALSE(host.pause()) << "resumed";
    EXPECT_TRUE(eventually([&] { return host.recordTime().has_value(); }, BoundMs));
    ASSERT_TRUE(host.pause());
    const auto start = Clock::now();
    EXPECT_TRUE(host.stop());
    EXPECT_LT(Clock::now() - start, StopBound) << "stop while paused";
    EXPECT_TRUE(host.recordStopped().has_value());
    EXPECT_FALSE(host.recordStopped().has_value()) << "reported once";
    // With nothing running, pause returns false, the same result as a resume.
    EXPECT_FALSE(host.pause()) << "nothing runs";
}

TEST_F(HostEndToEndTest, ResetBufferRestartsTheRecordingTimeAndThePlaybackStream) {
    ASSERT_TRUE(host.recordBuffer());
    // At least one second has to build up first, so that the restart to zero is plain.
    ASSERT_TRUE(eventually([&] { return host.recordTime().value_or(0.0) >= 1.0; }, BoundMs));
    ASSERT_TRUE(host.resetBuffer());
    EXPECT_EQ(host.recordTime(), std::optional(0.0));
    std::optional<double> seconds;
    ASSERT_TRUE(eventually([&] { return (seconds = host.recordTime()).has_value(); }, BoundMs));
    // Had the time not restarted, it would be over 1.0 here.
    EXPECT_LT(*seconds, 0.5) << "counted from the reset";
    ASSERT_TRUE(host.stop());
    EXPECT_FALSE(host.resetBuffer()) << "nothing runs";

    const auto first = encodeWithFreshCodec(platform::testing::makeTestSignal(16000, 5));
    const auto second = encodeWithFreshCodec(speech);
    startSpeakerRecording();
    ASSERT_TRUE(host.playBuffer());
    // Queues four full pieces of a different stream, so the reset has queued data and decoder
    // state to throw away.
    for (std::size_t at = 0; at < 4 * MaxPieceBytes; at += MaxPieceBytes) {
        const std::span<const std::uint8_t> piece(first.data() + at, MaxPieceBytes);
        ASSERT_TRUE(eventually([&] { return host.setBuffer(piece, false); }));
    }
    // The second stream is then fed from its first frame. It is found on the speaker only if the
    // reset dropped the queued pieces and the decoder started over.
    ASSERT_TRUE(host.resetBuffer());
    ASSERT_TRUE(feedStream(second));
    ASSERT_TRUE(playsToItsEnd());
    const auto heard = stopSpeakerRecording();
    EXPECT_TRUE(platform::testing::findSamples(heard, decodeWithFreshCodec(second)).has_value())
        << "the restarted stream begins with a fresh decoder";
}

TEST_F(VanishingServerTest, RecordingEndsWithTheSoundLayersTextAndTheNextStartIsAccepted) {
    ASSERT_TRUE(host.recordBuffer());
    ASSERT_TRUE(waitForCapture());
    server.signal(SIGKILL);
    std::optional<double> stopped;
    ASSERT_TRUE(eventually([&] { return (stopped = host.recordStopped()).has_value(); }, BoundMs));
    EXPECT_EQ(host.error(), platform::soundErrorText(platform::toResult(platform::SoundError::ServerLost)));
    EXPECT_EQ(host.error(), std::nullopt) << "reported once";
    // Accepting a new start shows that the controller outlived the lost server.
    EXPECT_TRUE(host.recordBuffer()) << "the next start is accepted";
    const auto start = Clock::now();
    EXPECT_TRUE(host.stop());
    EXPECT_LT(Clock::now() - start, StopBound + 500ms);
}

TEST_F(VanishingServerTest, PlaybackEndsWithTheSoundLayersText) {
    const auto frames = encodeWithFreshCodec(speech);
    ASSERT_TRUE(host.playBuffer());
    const std::span<const std::uint8_t> piece(frames.data(), MaxPieceBytes);
    ASSERT_TRUE(eventually(
        [&] {
            // The result of setBuffer is ignored. Offers go on until the play time passes zero,
            // which shows the device is playing before the server is killed.
            host.setBuffer(piece, false);
            return host.playTime().value_or(0.0) > 0.0;
        },
        BoundMs));
    server.signal(SIGKILL);
    ASSERT_TRUE(playsToItsEnd());
    EXPECT_EQ(host.error(), platform::soundErrorText(platform::toResult(platform::SoundError::ServerLost)));
}

// No sound server at all: each kind of operation is accepted, then ends by itself with the
// text of a missing sound driver, once; and so does the next one.
enum class Operation { RecordBuffer, RecordFile, PlayBuffer, PlayFile };

struct OperationCase {
    const char* name;
    Operation operation;
};

// Derives from VanishingServerTest to get a server of its own, which each case kills before any
// start, so no server exists at all.
class NoServerTest : public VanishingServerTest, public ::testing::WithParamInterface<OperationCase> {
protected:
    bool playback() const {
        return GetParam().operation == Operation::PlayBuffer || GetParam().operation == Operation::PlayFile;
    }

    // File operations share one path, which is written beforehand only for PlayFile.
    bool start(const std::u16string& file) {
        switch (GetParam().operation) {
        case Operation::RecordBuffer:
            return host.recordBuffer();
        case Operation::RecordFile:
            return host.recordFile(file);
        case Operation::PlayBuffer:
            return host.playBuffer();
        case Operation::PlayFile:
            return host.playFile(file);
        }
        return false;
    }

    // Picks the stop report that belongs to the operation's direction.
    std::optional<double> stopped() { return playback() ? host.playStopped() : host.recordStopped(); }
};

TEST_P(NoServerTest, EachStartEndsByItselfWithTheNoDriverText) {
    server.signal(SIGKILL);
    const std::u16string file = std::u16string(folder.path().begin(), folder.path().end()) + u"/no-server.enc";
    const auto frames = encodeWithFreshCodec(speech);
    // Only PlayFile needs an existing file; RecordFile makes its own.
    if (GetParam().operation == Operation::PlayFile) {
        nativeaudio::testing::writeBytes(path(std::string("no-server.enc")), frames);
    }
    // A fed stream opens its device once its queue has filled.
    const std::span<const std::uint8_t> piece(frames.data(), MaxPieceBytes);
    // The second start shows that a failed first start left the controller ready and that its
    // error text was not carried over.
    for (const char* attempt : {"first start", "next start"}) {
        ASSERT_TRUE(start(file)) << attempt;
        ASSERT_TRUE(eventually(
            [&] {
                if (GetParam().operation == Operation::PlayBuffer) {
                    // For PlayBuffer, a piece is offered on each poll until the queue fills, the
                    // device fails to open and the stream stops.
                    host.setBuffer(piece, false);
                }
                return stopped().has_value();
            },
            BoundMs))
            << attempt;
        EXPECT_EQ(host.error(), std::optional<std::string>(NoSoundDriverText)) << attempt;
        EXPECT_EQ(host.error(), std::nullopt) << attempt << ": reported once";
    }
}

INSTANTIATE_TEST_SUITE_P(Operations, NoServerTest,
                         ::testing::Values(OperationCase{"RecordBuffer", Operation::RecordBuffer},
                                           OperationCase{"RecordFile", Operation::RecordFile},
                                           OperationCase{"PlayBuffer", Operation::PlayBuffer},
                                           OperationCase{"PlayFile", Operation::PlayFile}),
                         [](const auto& testInfo) { return std::string(testInfo.param.name); });

}  // namespace
}  // namespace nativeaudio::jnihost
