/*
 * Drives the playback engine through the controller against a simulated output device. Tests push
 * encoded pieces into the play queue, then either play buffers by hand or let a fast device clock
 * play them. They check written buffer lengths, reported play times, the device operation log, the
 * decoded samples and the error texts. The fixture helpers retry pushes until the queue takes them
 * and confirm an end by exactly one stop notice. Failures are injected per device operation with
 * failNext or failAlways, and parameterised suites repeat one scenario for each failing operation.
 */
#include <gtest/gtest.h>

#include <algorithm>
#include <chrono>
#include <thread>
#include <vector>

#include "platform/DeviceMemory.h"
#include "support/CoreTestSupport.h"
#include "support/ControllerTestView.h"

// The playback engine on the simulated output device.

namespace nativeaudio {
namespace {

using platform::SoundError;
using platform::SoundResult;
using platform::WaveDirection;
using Op = platform::SimulatedSound::Operation;
using testing::eventually;
using testing::testSignal;

constexpr int FramesPerPiece = PlaySlotSamples / codec::FrameSamples;

class WavePlayerTest : public testing::SimulatedControllerTest {
protected:
    // A stream of `pieces` full pieces of encoded test sound.
    static std::vector<std::uint8_t> stream(std::size_t pieces, std::uint32_t seed) {
        // Encodes pieces × PlaySlotSamples samples in one pass; pushPiece then slices the result
        // into MaxPieceBytes pieces, and each seed gives a test its own signal.
        return testing::encodeWithFreshCodec(testSignal(pieces * PlaySlotSamples, seed));
    }

    // Offers piece `index` of `bytes` until the queue accepts it.
    bool pushPiece(const std::vector<std::uint8_t>& bytes, std::size_t index, bool last = false,
                   std::int32_t length = MaxPieceBytes) {
        const std::uint8_t* data = bytes.data() + index * MaxPieceBytes;
        // A full queue refuses the push, so it is retried until eventually gives up at its 5000
        // limit. A length of 0 with last set sends an empty final piece.
        return eventually([&] { return controller->pushPlayBytes(data, length, last); }, 5000);
    }

    bool pushStream(const std::vector<std::uint8_t>& bytes, bool lastEmpty = true) {
        // Only whole pieces are pushed, so any tail shorter than MaxPieceBytes is left out.
        const std::size_t pieces = bytes.size() / MaxPieceBytes;
        for (std::size_t i = 0; i < pieces; ++i) {
            if (!pushPiece(bytes, i, !lastEmpty && i + 1 == pieces)) {
                return false;
            }
        }
        // With lastEmpty, every data piece is sent as not last and the end follows as a separate
        // zero-length piece. Otherwise the final data piece carries the end flag.
        return !lastEmpty || pushPiece(bytes, 0, true, 0);
    }

    std::size_t written() { return sound->writtenLengths().size(); }

    // Plays one buffer and waits until the engine has written `total` buffers.
    bool playOneThenExpectWritten(std::size_t total) {
        // Playing one buffer frees a slot, which the engine refills, so the written count must
        // rise to total.
        return sound->completeOutputBuffers(1) == 1 && sound->waitUntil([&] { return written() == total; });
    }

    bool endsByItself() {
        // Confirms the end: the engine is idle, the output device is closed, and exactly one
        // play-stopped notice waits, since the second take finds none.
        return waitUntilIdle(5000) && !sound->isOpen(WaveDirection::Output) && takePlayStopped().has_value() &&
               !takePlayStopped().has_value();
    }
};

TEST_F(WavePlayerTest, OpensTheDeviceOnlyOnceThereIsSomethingToPlay) {
    startPlaybackNow();
    // With no piece pushed yet, the engine must still not have opened the device after 50 ms.
    std::this_thread::sleep_for(std::chrono::milliseconds(50));
    EXPECT_FALSE(sound->isOpen(WaveDirection::Output));
    const auto bytes = stream(1, 1);
    ASSERT_TRUE(pushPiece(bytes, 0));
    ASSERT_TRUE(sound->waitUntil([&] { return written() == 1; }));
    EXPECT_EQ(sound->writtenLengths().front(), PlaybackBufferBytes);
}

TEST_F(WavePlayerTest, PlaysTheDecodedStreamExactly) {
    testing::FastDeviceClock clock(*sound);
    startPlaybackNow();
    const auto bytes = stream(8, 2);
    ASSERT_TRUE(pushStream(bytes));
    EXPECT_TRUE(endsByItself());
    // The fast clock plays everything by itself, and the played samples must equal a fresh
    // decoder's output for the same bytes, so nothing is lost, repeated or altered.
    EXPECT_EQ(sound->playedSamples(), testing::decodeWithFreshCodec(bytes));
    EXPECT_EQ(takeError(), std::nullopt);
}

TEST_F(WavePlayerTest, TimeLagsTwoBuffersAndDrainsTwiceAfterAFinalBlockWithSound) {
    startPlaybackNow();
    const auto bytes = stream(4, 3);
    ASSERT_TRUE(pushStream(bytes, false));
    // After the first shortage both buffers are written; no time yet.
    ASSERT_TRUE(sound->waitUntil([&] { return written() == 2; }));
    // Time counts only played buffers, so two written and none played gives 0. Each played buffer
    // then adds 0.15: one gives 0.15, two give 0.30.
    ASSERT_EQ(takePlayTime(), 0.0);
    ASSERT_TRUE(playOneThenExpectWritten(3));
    ASSERT_TRUE(eventually([&] { return takePlayTime() == 0.15; }));
    ASSERT_TRUE(playOneThenExpectWritten(4));
    ASSERT_TRUE(eventually([&] { return takePlayTime() == 0.30; }));
    // The drain: one buffer played per wait, the time following it.
    ASSERT_EQ(sound->completeOutputBuffers(1), 1u);
    ASSERT_TRUE(eventually([&] { return takePlayTime() == 0.45; }));
    ASSERT_EQ(sound->completeOutputBuffers(1), 1u);
    EXPECT_TRUE(endsByItself());
    // Four pieces played gives a final time of 4 × 0.15 = 0.60.
    EXPECT_EQ(takePlayTime(), 0.60);
}

TEST_F(WavePlayerTest, EmptyFinalBlockDrainsOnceAndCountsEveryWrittenBuffer) {
    startPlaybackNow();
    const auto bytes = stream(3, 4);
    ASSERT_TRUE(pushStream(bytes));
    ASSERT_TRUE(sound->waitUntil([&] { return written() == 2; }));
    ASSERT_TRUE(playOneThenExpectWritten(3));
    ASSERT_TRUE(eventually([&] { return takePlayTime() == 0.15; }));
    // With an empty final piece, both remaining buffers can be played in one call, and the time
    // reaches 3 × 0.15 = 0.45.
    ASSERT_EQ(sound->completeOutputBuffers(2), 2u);
    EXPECT_TRUE(endsByItself());
    EXPECT_EQ(takePlayTime(), 0.45);
    EXPECT_EQ(sound->playedSamples(), testing::decodeWithFreshCodec(bytes));
}

TEST_F(WavePlayerTest, ShortFinalBufferCountsItsFrames) {
    testing::FastDeviceClock clock(*sound);
    startPlaybackNow();
    const auto bytes = stream(2, 5);
    ASSERT_TRUE(pushPiece(bytes, 0));
    ASSERT_TRUE(pushPiece(bytes, 1, true, 2 * static_cast<std::int32_t>(codec::FrameBytes)));
    EXPECT_TRUE(endsByItself());
    // Ten frames give 0.15 s, so a frame is 0.015 s and twelve frames give 0.18.
    EXPECT_EQ(takePlayTime(), 0.18) << "ten frames and two";
    // The short buffer is written at its own length, two frames of two-byte samples, rather than
    // at PlaybackBufferBytes.
    EXPECT_EQ(sound->writtenLengths(), (std::vector<std::uint32_t>{PlaybackBufferBytes, 2 * 2 * codec::FrameSamples}));
}

TEST_F(WavePlayerTest, FinalTimeIsTheStreamsLengthWhateverThePieceSize) {
    // 161 frames, 2.415 s: the final time is the length cut to hundredths.
    constexpr std::size_t StreamFrames = 161;
    const auto bytes = testing::encodeWithFreshCodec(testSignal(StreamFrames * codec::FrameSamples, 9));
    // The piece sizes split 161 frames differently: with 3 the last piece has 2 frames, with 10 it
    // has 1, and the end flag always rides on the piece holding the final frame.
    for (const std::size_t framesPerPiece : {1, 3, 7, 10}) {
        SCOPED_TRACE(framesPerPiece);
        testing::FastDeviceClock clock(*sound);
        // The fixture and device persist across rounds, so only samples played after this mark are
        // compared.
        const auto before = static_cast<std::ptrdiff_t>(sound->playedSamples().size());
        startPlaybackNow();
        for (std::size_t first = 0; first < StreamFrames; first += framesPerPiece) {
            const std::size_t frames = std::min(framesPerPiece, StreamFrames - first);
            const std::uint8_t* data = bytes.data() + first * codec::FrameBytes;
            const auto length = static_cast<std::int32_t>(frames * codec::FrameBytes);
            const bool last = first + frames == StreamFrames;
            ASSERT_TRUE(eventually([&] { return controller->pushPlayBytes(data, length, last); }, 5000));
        }
        ASSERT_TRUE(endsByItself());
        // 161 × 0.015 = 2.415 s, which is cut rather than rounded to 2.41.
        EXPECT_EQ(takePlayTime(), 2.41);
        const auto played = sound->playedSamples();
        EXPECT_EQ(std::vector<std::int16_t>(played.begin() + before, played.end()),
                  testing::decodeWithFreshCodec(bytes));
    }
}

TEST_F(WavePlayerTest, DrainsTheDeviceOnlyAtTheTrueEndOfAStream) {
    struct Case {
        const char* name;
        bool stop;
    };
    for (const Case c : {Case{"end of stream", false}, Case{"stop", true}}) {
        SCOPED_TRACE(c.name);
        // The operation log keeps growing across both rounds, so only entries after this mark are
        // checked.
        const auto earlier = static_cast<std::ptrdiff_t>(sound->operations(WaveDirection::Output).size());
        testing::FastDeviceClock clock(*sound);
        startPlaybackNow();
        const auto bytes = stream(3, 13);
        ASSERT_TRUE(pushStream(bytes, !c.stop));
        // In the stop row the stream has no end flag, so only stopAll can end it, and it is called
        // once a buffer is written.
        if (c.stop) {
            ASSERT_TRUE(sound->waitUntil([&] { return written() >= 1; }));
            EXPECT_TRUE(controller->stopAll());
        }
        ASSERT_TRUE(endsByItself());
        const auto all = sound->operations(WaveDirection::Output);
        const std::vector<Op> log(all.begin() + earlier, all.end());
        const auto drain = std::find(log.begin(), log.end(), Op::Drain);
        if (c.stop) {
            // A stop ends the playback without draining the device.
            EXPECT_EQ(drain, log.end());
        } else {
            ASSERT_NE(drain, log.end());
            EXPECT_EQ(std::count(log.begin(), log.end(), Op::Drain), 1);
            // A natural end drains exactly once, and the device is reset only after that drain.
            EXPECT_NE(std::find(drain, log.end(), Op::Reset), log.end()) << "drained before the reset";
        }
    }
}

TEST_F(WavePlayerTest, WaitsForADrainingDeviceBeyondTheUsualPlayOut) {
    // The device plays nothing by itself here, like a server that keeps back
    // the end of a stream until it is drained; the test plays what it must.
    startPlaybackNow();
    const auto bytes = stream(2, 14);
    ASSERT_TRUE(pushStream(bytes, false));
    // No fast clock runs here, so nothing plays unless the test completes buffers itself.
    const auto drainAsked = [&] { return sound->operationCount(WaveDirection::Output, Op::Drain) == 1; };
    ASSERT_TRUE(sound->waitUntil(
        [&] {
            if (drainAsked()) {
                return true;
            }
            // The last piece came after the first pass: play the first buffer to make room.
            if (written() == 1 && sound->queuedBuffers(WaveDirection::Output) == 1) {
                sound->completeOutputBuffers(1);
            }
            return false;
        },
        5000));
    // After waiting past twice DrainWaitMs plus a margin, the engine must still hold the device
    // open while buffers remain queued.
    std::this_thread::sleep_for(std::chrono::milliseconds(2 * DrainWaitMs + 200));
    EXPECT_TRUE(sound->isOpen(WaveDirection::Output)) << "cut before the device had played out";
    const auto held = sound->queuedBuffers(WaveDirection::Output);
    ASSERT_GE(held, 1u);
    // Playing every held buffer lets the drain finish and the playback end.
    ASSERT_EQ(sound->completeOutputBuffers(held), held);
    EXPECT_TRUE(endsByItself());
    EXPECT_EQ(sound->playedSamples(), testing::decodeWithFreshCodec(bytes));
    EXPECT_EQ(takeError(), std::nullopt);
}

TEST_F(WavePlayerTest, PauseHoldsTheTimeAndLosesNothing) {
    startPlaybackNow();
    const auto bytes = stream(6, 6);
    ASSERT_TRUE(pushStream(bytes));
    ASSERT_TRUE(sound->waitUntil([&] { return written() == 2; }));
    ASSERT_TRUE(playOneThenExpectWritten(3));
    ASSERT_TRUE(eventually([&] { return takePlayTime() == 0.15; }));

    EXPECT_TRUE(controller->togglePause());
    EXPECT_TRUE(sound->isPaused());
    // completeOutputBuffers returns how many buffers it played, and a paused device plays none.
    EXPECT_EQ(sound->completeOutputBuffers(2), 0u) << "a paused device plays nothing";
    std::this_thread::sleep_for(std::chrono::milliseconds(50));
    // No play time is reported while the playback is paused.
    EXPECT_EQ(takePlayTime(), std::nullopt);

    EXPECT_FALSE(controller->togglePause());
    // After the resume the fast clock plays the rest, and every sample must still arrive.
    testing::FastDeviceClock clock(*sound);
    EXPECT_TRUE(endsByItself());
    EXPECT_EQ(sound->playedSamples(), testing::decodeWithFreshCodec(bytes));
}

TEST_F(WavePlayerTest, StopWhilePausedEndsThePlayback) {
    startPlaybackNow();
    const auto bytes = stream(3, 7);
    ASSERT_TRUE(pushStream(bytes, false));
    ASSERT_TRUE(sound->waitUntil([&] { return written() == 2; }));
    EXPECT_TRUE(controller->togglePause());
    testing::FastDeviceClock clock(*sound);
    EXPECT_TRUE(controller->stopAll());
    // stopAll ends a paused playback at once: the operation stops playing, the device closes and
    // exactly one stop notice is given.
    EXPECT_FALSE(inside(*controller).operation().isPlaying());
    EXPECT_FALSE(sound->isOpen(WaveDirection::Output));
    EXPECT_TRUE(takePlayStopped().has_value());
    EXPECT_EQ(takePlayStopped(), std::nullopt);
}

class RefusedPlaybackToggleTest : public WavePlayerTest, public ::testing::WithParamInterface<Op> {};

// A pause or resume that the device refuses leaves the playback as it was,
// reports the text once, and the stream still plays to its end.
TEST_P(RefusedPlaybackToggleTest, LeavesThePlaybackAsItWasAndReportsTheTextOnce) {
    const SoundResult code = platform::toResult(SoundError::DeviceBusy);
    startPlaybackNow();
    const auto bytes = stream(4, 21);
    ASSERT_TRUE(pushStream(bytes));
    ASSERT_TRUE(sound->waitUntil([&] { return written() == 2; }));
    // Op::Restart is the resume operation, so that row pauses first and then has its resume
    // refused, while the Pause row has its pause refused.
    const bool refuseResume = GetParam() == Op::Restart;
    if (refuseResume) {
        ASSERT_TRUE(controller->togglePause());
    }
    sound->failNext(WaveDirection::Output, GetParam(), code);
    // A refused toggle returns false in both rows, and the pause state stays as it was before.
    EXPECT_FALSE(controller->togglePause());
    EXPECT_EQ(sound->isPaused(), refuseResume);
    EXPECT_EQ(takeError(), platform::soundErrorText(code));
    EXPECT_EQ(takeError(), std::nullopt);
    EXPECT_TRUE(inside(*controller).operation().isPlaying());
    if (refuseResume) {
        EXPECT_FALSE(controller->togglePause()) << "the next toggle resumes";
    }
    testing::FastDeviceClock clock(*sound);
    EXPECT_TRUE(endsByItself());
    EXPECT_EQ(sound->playedSamples(), testing::decodeWithFreshCodec(bytes));
    EXPECT_EQ(takeError(), std::nullopt);
}

INSTANTIATE_TEST_SUITE_P(PauseAndResume, RefusedPlaybackToggleTest, ::testing::Values(Op::Pause, Op::Restart));

TEST_F(WavePlayerTest, RefusedPrepareOfARefilledBufferEndsThePlaybackWithItsText) {
    const SoundResult code = platform::toResult(SoundError::DeviceBusy);
    startPlaybackNow();
    const auto bytes = stream(6, 22);
    ASSERT_TRUE(pushStream(bytes));
    ASSERT_TRUE(sound->waitUntil([&] { return written() == 2; }));
    // The failure hits the next prepare, which comes when a played buffer is refilled after the
    // first two.
    sound->failNext(WaveDirection::Output, Op::Prepare, code);
    testing::FastDeviceClock clock(*sound);
    EXPECT_TRUE(endsByItself());
    EXPECT_EQ(takeError(), platform::soundErrorText(code));
    // The playback stops early, so fewer than all six pieces reach the device.
    EXPECT_LT(written(), 6u);
}

// A stream that ends by itself just as Stop is called must not cost Stop a
// wait for an end that was already signalled.
TEST_F(WavePlayerTest, StopAsTheStreamEndsByItselfReturnsPromptly) {
    using Clock = std::chrono::steady_clock;
    testing::FastDeviceClock clock(*sound, 40);
    // The sleeps step from 0 to 9.5 ms in 0.5 ms steps (round % 20), so the stop lands before,
    // during and after the natural end.
    for (int round = 0; round < 40; ++round) {
        startPlaybackNow();
        ASSERT_TRUE(pushPiece(stream(1, 23), 0, true));
        // Stop at staggered moments around the end of the stream.
        std::this_thread::sleep_for(std::chrono::microseconds(500 * (round % 20)));
        const auto start = Clock::now();
        EXPECT_TRUE(controller->stopAll());
        // stopAll must return within 400 ms in every round.
        EXPECT_LT(Clock::now() - start, std::chrono::milliseconds(400)) << "round " << round;
        ASSERT_TRUE(waitUntilIdle());
        // Clears the stop notice so that the next round starts with none waiting.
        takePlayStopped();
    }
}

TEST_F(WavePlayerTest, StopBeforeTheFirstPieceNeverOpensTheDevice) {
    startPlaybackNow();
    EXPECT_TRUE(controller->stopAll());
    EXPECT_EQ(sound->operationCount(WaveDirection::Output, Op::Open), 0u);
    // Nothing was played, so the stop reports 0.0.
    EXPECT_EQ(takePlayStopped(), 0.0);
}

TEST_F(WavePlayerTest, SilentDeviceStillStopsAtOnce) {
    // A stalled device never plays its buffers back, so the stop cannot wait for the device to
    // finish.
    sound->setStalled(WaveDirection::Output, true);
    startPlaybackNow();
    const auto bytes = stream(4, 8);
    ASSERT_TRUE(pushStream(bytes));
    ASSERT_TRUE(sound->waitUntil([&] { return written() == 2; }));
    EXPECT_TRUE(controller->stopAll());
    EXPECT_FALSE(sound->isOpen(WaveDirection::Output));
}

TEST_F(WavePlayerTest, FailureElsewhereEndsAPlaybackWaitingForData) {
    startPlaybackNow();
    // An error set on the record queue also ends a playback that is still waiting for its first
    // piece, before any device open.
    inside(*controller).recordQueue().setError("elsewhere");
    EXPECT_TRUE(endsByItself());
    EXPECT_EQ(sound->operationCount(WaveDirection::Output, Op::Open), 0u);
}

TEST_F(WavePlayerTest, StarvedStreamResumesAndFillsBothBuffers) {
    testing::FastDeviceClock clock(*sound);
    startPlaybackNow();
    const auto bytes = stream(5, 9);
    ASSERT_TRUE(pushPiece(bytes, 0));
    ASSERT_TRUE(pushPiece(bytes, 1));
    ASSERT_TRUE(sound->waitUntil([&] { return sound->playedSamples().size() == 2u * PlaySlotSamples; }));
    // Both pieces have played and the device holds no buffers, so the stream is starved.
    ASSERT_TRUE(sound->waitUntil([&] { return sound->queuedBuffers(WaveDirection::Output) == 0; }));
    std::this_thread::sleep_for(std::chrono::milliseconds(120));  // more than two retries
    for (std::size_t i = 2; i < 5; ++i) {
        // The remaining three pieces, the last one flagged, must restart output after the idle
        // wait.
        ASSERT_TRUE(pushPiece(bytes, i, i == 4));
    }
    EXPECT_TRUE(endsByItself());
    EXPECT_EQ(sound->playedSamples(), testing::decodeWithFreshCodec(bytes));
}

TEST_F(WavePlayerTest, ResetBufferRestartsTheStream) {
    startPlaybackNow();
    const auto first = stream(6, 10);
    ASSERT_TRUE(pushStream(first, false));
    ASSERT_TRUE(sound->waitUntil([&] { return written() == 2; }));
    ASSERT_TRUE(playOneThenExpectWritten(3));

    EXPECT_TRUE(controller->resetStream());
    const auto second = stream(3, 11);
    ASSERT_TRUE(pushStream(second));
    // resetStream zeroes the play time, so the new stream is timed from its start.
    EXPECT_EQ(takePlayTime(), 0.0);
    testing::FastDeviceClock clock(*sound);
    EXPECT_TRUE(endsByItself());

    // Whatever was written before the restart, then the new stream from a fresh decoder.
    const auto played = sound->playedSamples();
    const auto decodedFirst = testing::decodeWithFreshCodec(first);
    const auto decodedSecond = testing::decodeWithFreshCodec(second);
    ASSERT_GE(played.size(), decodedSecond.size());
    // Whatever precedes the second stream's samples was written before the reset: three full
    // buffers matching the start of the first stream's decoding.
    const std::size_t head = played.size() - decodedSecond.size();
    EXPECT_EQ(head, 3u * PlaySlotSamples) << "the three buffers written before the restart";
    EXPECT_TRUE(std::equal(played.begin(), played.begin() + static_cast<std::ptrdiff_t>(head), decodedFirst.begin()));
    EXPECT_TRUE(std::equal(played.begin() + static_cast<std::ptrdiff_t>(head), played.end(), decodedSecond.begin()));
}

TEST_F(WavePlayerTest, NoOutputDeviceMeansNoSoundDriver) {
    sound->setDeviceCount(WaveDirection::Output, 0);
    startPlaybackNow();
    ASSERT_TRUE(pushPiece(stream(1, 12), 0));
    EXPECT_TRUE(endsByItself());
    // With no output device, the error is this driver text, leading space included, rather than a
    // device-operation text.
    EXPECT_EQ(takeError(), " Sound driver is not installed.");
}

struct FailureCase {
    Op operation;
    bool whilePlaying;  // fails once the stream runs, not at opening
};

class PlaybackDeviceFailureTest : public WavePlayerTest, public ::testing::WithParamInterface<FailureCase> {};

TEST_P(PlaybackDeviceFailureTest, ReportsTheSoundLayersTextAndEndsThePlayback) {
    const SoundResult code = platform::toResult(SoundError::DeviceBusy);
    testing::FastDeviceClock clock(*sound);
    startPlaybackNow();
    const auto bytes = stream(4, 13);
    // Opening-time rows arm the failure before the first push, and playing rows arm it after the
    // first buffer is written.
    if (!GetParam().whilePlaying) {
        sound->failNext(WaveDirection::Output, GetParam().operation, code);
    }
    ASSERT_TRUE(pushPiece(bytes, 0));
    if (GetParam().whilePlaying) {
        ASSERT_TRUE(sound->waitUntil([&] { return written() >= 1; }));
        sound->failNext(WaveDirection::Output, GetParam().operation, code);
    }
    // Pushing stops once the failure has ended the playback, and the push results are not checked.
    for (std::size_t i = 1; i < 4 && inside(*controller).operation().isPlaying(); ++i) {
        pushPiece(bytes, i, i == 3);
    }
    EXPECT_TRUE(endsByItself());
    EXPECT_EQ(takeError(), platform::soundErrorText(code));
}

INSTANTIATE_TEST_SUITE_P(Table, PlaybackDeviceFailureTest,
                         ::testing::Values(FailureCase{Op::Caps, false}, FailureCase{Op::Open, false},
                                           FailureCase{Op::Prepare, false}, FailureCase{Op::Submit, true},
                                           FailureCase{Op::Reset, true}, FailureCase{Op::Close, true}));

TEST_F(WavePlayerTest, MissingBufferMemoryIsReported) {
    startPlaybackNow();
    {
        // Allocations fail while this object lives, and the scope closes only after the engine is
        // idle, so the failed allocation falls inside it.
        platform::ScopedAllocationFailure noMemory(1);
        ASSERT_TRUE(pushPiece(stream(1, 14), 0));
        ASSERT_TRUE(waitUntilIdle());
    }
    EXPECT_TRUE(endsByItself());
    EXPECT_EQ(takeError(), "Memory allocation error.");
}

TEST_F(WavePlayerTest, LostDeviceEndsThePlaybackWithItsText) {
    startPlaybackNow();
    const auto bytes = stream(4, 15);
    ASSERT_TRUE(pushStream(bytes));
    ASSERT_TRUE(sound->waitUntil([&] { return written() == 2; }));
    sound->loseDevice(WaveDirection::Output);
    EXPECT_TRUE(endsByItself());
    EXPECT_EQ(takeError(), platform::soundErrorText(platform::toResult(SoundError::ServerLost)));
}

TEST_F(WavePlayerTest, LostDeviceGivesOneText) {
    startPlaybackNow();
    ASSERT_TRUE(pushStream(stream(4, 17)));
    ASSERT_TRUE(sound->waitUntil([&] { return written() == 2; }));
    // Reset and close also fail on every call, yet only the loss's own TimedOut text is reported,
    // and only once.
    sound->failAlways(WaveDirection::Output, Op::Reset, platform::toResult(SoundError::Unspecified));
    sound->failAlways(WaveDirection::Output, Op::Close, platform::toResult(SoundError::Unspecified));
    sound->loseDevice(WaveDirection::Output, platform::toResult(SoundError::TimedOut));
    EXPECT_TRUE(endsByItself());
    EXPECT_EQ(takeError(), platform::soundErrorText(platform::toResult(SoundError::TimedOut)));
    EXPECT_EQ(takeError(), std::nullopt);
}

TEST_F(WavePlayerTest, LostDeviceIsNoticedWhileTheStreamStarves) {
    testing::FastDeviceClock clock(*sound);
    startPlaybackNow();
    ASSERT_TRUE(pushPiece(stream(1, 16), 0));
    // One piece has played and no more are queued, so the engine is waiting on data when the
    // device is lost.
    ASSERT_TRUE(sound->waitUntil([&] { return sound->playedSamples().size() == PlaySlotSamples; }));
    sound->loseDevice(WaveDirection::Output);
    EXPECT_TRUE(endsByItself());
    EXPECT_EQ(takeError(), platform::soundErrorText(platform::toResult(SoundError::ServerLost)));
}

}  // namespace
}  // namespace nativeaudio

namespace nativeaudio {
namespace {

class ChosenOutputTest : public WavePlayerTest {};

TEST_F(ChosenOutputTest, PlaysOnTheChosenDeviceAndEndsWithItsCodeWhenItIsRemoved) {
    // Two devices are listed by id, and the playback names the second one.
    sound->setDeviceList(WaveDirection::Output, {{"speakers", "Speakers", true}, {"hdmi", "HDMI", false}});
    ASSERT_TRUE(controller->startPlayBuffer("hdmi"));
    const auto bytes = stream(4, 33);
    ASSERT_TRUE(pushStream(bytes));
    ASSERT_TRUE(sound->waitUntil([&] { return written() == 2; }));
    EXPECT_EQ(sound->openedDeviceId(WaveDirection::Output), "hdmi");
    sound->removeDevice(WaveDirection::Output, "hdmi");
    EXPECT_TRUE(endsByItself());
    // Removing the opened device ends the playback with a text naming its id.
    EXPECT_EQ(takeError(), "The sound device \"hdmi\" was removed while in use.");
}

}  // namespace
}  // namespace nativeaudio
