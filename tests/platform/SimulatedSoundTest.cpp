/*
 * Drives the simulated sound backend through WaveIn and WaveOut and checks both directions:
 * samples and time fed in by the test come back in capture buffers, and what the device writes is
 * recorded as played samples. Each fixture creates a SimulatedSound and installs it with
 * ScopedSoundBackend for the test's lifetime. SetUp then opens the device and prepares its
 * buffers, so every test starts with a ready device and a cleared event. Tests either advance
 * simulated time or ask the simulator to return buffers directly, then inspect buffer flags,
 * recorded byte counts and the simulator's logs.
 */
#include <gtest/gtest.h>

#include <cstring>
#include <memory>
#include <vector>

#include "platform/SimulatedSound.h"
#include "platform/WaveDevice.h"
#include "support/TestBuffers.h"
#include "support/TestSignal.h"

// The simulated sound system itself: what the test drives must reach the
// engine's buffers, and what the engine plays must reach the test.

namespace nativeaudio::platform {
namespace {

using Op = SimulatedSound::Operation;
using testing::makeTestSignal;
using testing::samplesOf;
using testing::TestBuffers;

// Three 15 ms steps in TimeFillsBuffersAtTheSpeechRate add up to the 45 ms that fill exactly one
// buffer of this many bytes.
constexpr std::uint32_t CaptureLength = 1440;  // 45 ms
constexpr std::uint32_t CaptureMs = 45;
// Samples per capture buffer; the pushed signal in the ordering test is one and a half of these.
constexpr std::uint32_t CaptureSamples = CaptureLength / SpeechBytesPerSample;
// Two buffers of 150 ms each are written, so advancing PlaybackMs plays exactly the first one.
constexpr std::uint32_t PlaybackLength = 4800;  // 150 ms
constexpr std::uint32_t PlaybackMs = 150;
// With a zero timeout, wait reports Signalled or TimedOut at once instead of blocking.
constexpr std::uint32_t Poll = 0;
constexpr std::uint32_t SignalSeed = 7;

class SimulatedCapture : public ::testing::Test {
protected:
    // Open comes first because a closed device answers prepare with NotOpen; the final reset
    // clears the signal that open raises, so tests see only the signals their own actions cause.
    void SetUp() override {
        ASSERT_EQ(in_.open(SpeechFormat, event_), SoundOk);
        for (std::size_t i = 0; i < buffers_.size(); ++i) {
            ASSERT_EQ(in_.prepare(buffers_[i]), SoundOk);
            ASSERT_EQ(in_.addBuffer(buffers_[i]), SoundOk);
        }
        event_.reset();
    }

    std::vector<std::int16_t> samplesIn(std::size_t index) {
        return samplesOf(buffers_[index].data, buffers_[index].bytesRecorded.load());
    }

    // Members are destroyed in reverse order, so in_ goes first: its destructor resets and closes
    // while the backend is still installed and buffers_ and event_ still exist.
    std::shared_ptr<SimulatedSound> sound_ = std::make_shared<SimulatedSound>();
    ScopedSoundBackend useSimulated_{sound_};
    // Auto reset: one successful wait clears the event, which
    // SeveralBuffersAtOnceWakeTheWaiterOnce relies on.
    Event event_{Event::ResetMode::Auto};
    TestBuffers buffers_{4, CaptureLength};
    WaveIn in_;
};

TEST_F(SimulatedCapture, RecordsOnlyOnceStarted) {
    // Before start, neither a direct return nor elapsed time takes a buffer off the queue; all
    // four stay queued.
    EXPECT_EQ(sound_->returnCaptureBuffers(1), 0u);
    sound_->advanceTime(CaptureMs);
    EXPECT_EQ(sound_->queuedBuffers(WaveDirection::Input), 4u);
    ASSERT_EQ(in_.start(), SoundOk);
    EXPECT_EQ(sound_->returnCaptureBuffers(1), 1u);
}

TEST_F(SimulatedCapture, DeliversThePushedSamplesInBufferOrderThenSilence) {
    // One and a half buffers of signal: the first buffer is all signal, and the second is half
    // signal then zeros.
    const auto signal = makeTestSignal(CaptureSamples + CaptureSamples / 2, SignalSeed);
    sound_->pushCaptureSamples(signal);
    ASSERT_EQ(in_.start(), SoundOk);
    EXPECT_EQ(sound_->returnCaptureBuffers(2), 2u);

    std::vector<std::int16_t> captured = samplesIn(0);
    const auto second = samplesIn(1);
    captured.insert(captured.end(), second.begin(), second.end());
    ASSERT_EQ(captured.size(), 2 * CaptureSamples);
    EXPECT_TRUE(std::equal(signal.begin(), signal.end(), captured.begin()));
    EXPECT_TRUE(std::all_of(captured.begin() + static_cast<std::ptrdiff_t>(signal.size()), captured.end(),
                            [](std::int16_t s) { return s == 0; }));
    // Exactly the two returned buffers are done; the third is still queued.
    EXPECT_TRUE(buffers_[1].isDone());
    EXPECT_FALSE(buffers_[2].isDone());
}

TEST_F(SimulatedCapture, SeveralBuffersAtOnceWakeTheWaiterOnce) {
    ASSERT_EQ(in_.start(), SoundOk);
    EXPECT_EQ(sound_->returnCaptureBuffers(3), 3u);
    // Three buffers returned in one call raise a single signal, and the first wait clears the
    // auto-reset event.
    EXPECT_EQ(event_.wait(Poll), WaitResult::Signalled);
    EXPECT_EQ(event_.wait(Poll), WaitResult::TimedOut);
    EXPECT_EQ(sound_->returnCaptureBuffers(3), 1u);  // only one was left
}

TEST_F(SimulatedCapture, TimeFillsBuffersAtTheSpeechRate) {
    constexpr std::uint32_t StepMs = 15;
    ASSERT_EQ(in_.start(), SoundOk);
    // After 30 ms the current buffer holds speechBytesForMs(30) and is not done; the third step
    // reaches 45 ms, fills all 1440 bytes, returns the buffer and drops the fill back to zero.
    sound_->advanceTime(StepMs);
    sound_->advanceTime(StepMs);
    EXPECT_EQ(sound_->captureFill(), speechBytesForMs(2 * StepMs));
    EXPECT_FALSE(buffers_[0].isDone());
    sound_->advanceTime(StepMs);
    EXPECT_TRUE(buffers_[0].isDone());
    EXPECT_EQ(buffers_[0].bytesRecorded.load(), CaptureLength);
    EXPECT_EQ(sound_->captureFill(), 0u);
}

TEST_F(SimulatedCapture, APartlyFilledBufferCanBeGivenBack) {
    // One byte short of a full buffer, showing that a buffer can be returned holding whatever it
    // has so far.
    constexpr std::uint32_t PartBytes = 1439;
    ASSERT_EQ(in_.start(), SoundOk);
    EXPECT_TRUE(sound_->returnPartialCaptureBuffer(PartBytes));
    EXPECT_TRUE(buffers_[0].isDone());
    EXPECT_EQ(buffers_[0].bytesRecorded.load(), PartBytes);
    EXPECT_EQ(sound_->queuedBuffers(WaveDirection::Input), 3u);
}

TEST_F(SimulatedCapture, AStalledDeviceKeepsItsBuffers) {
    ASSERT_EQ(in_.start(), SoundOk);
    sound_->setStalled(WaveDirection::Input, true);
    // 180 ms would fill all four buffers, yet a stalled device keeps them all and raises no
    // signal; once unstalled, another 45 ms completes the first buffer.
    sound_->advanceTime(4 * CaptureMs);
    EXPECT_EQ(sound_->returnCaptureBuffers(1), 0u);
    EXPECT_EQ(event_.wait(Poll), WaitResult::TimedOut);
    sound_->setStalled(WaveDirection::Input, false);
    sound_->advanceTime(CaptureMs);
    EXPECT_TRUE(buffers_[0].isDone());
}

TEST_F(SimulatedCapture, ALostDeviceGivesBackItsBuffersAndReportsTheLoss) {
    // Every buffer comes back done, and the loss sticks: later addBuffer and start calls report
    // it, while close still succeeds.
    const SoundResult lost = toResult(SoundError::ServerLost);
    ASSERT_EQ(in_.start(), SoundOk);
    sound_->loseDevice(WaveDirection::Input);
    EXPECT_EQ(event_.wait(Poll), WaitResult::Signalled);
    for (std::size_t i = 0; i < buffers_.size(); ++i) {
        EXPECT_TRUE(buffers_[i].isDone()) << i;
    }
    EXPECT_EQ(in_.failure(), lost);
    EXPECT_EQ(in_.addBuffer(buffers_[0]), lost);
    EXPECT_EQ(in_.start(), lost);
    EXPECT_EQ(in_.close(), SoundOk);
}

TEST_F(SimulatedCapture, LogsEveryCallInOrder) {
    ASSERT_EQ(in_.start(), SoundOk);
    ASSERT_EQ(in_.reset(), SoundOk);
    ASSERT_EQ(in_.close(), SoundOk);
    // Open, then a Prepare and a Submit for each of the four buffers from SetUp (addBuffer is
    // logged as Submit), then this test's start, reset and close.
    const std::vector<Op> expected = {Op::Open,   Op::Prepare, Op::Submit, Op::Prepare, Op::Submit, Op::Prepare,
                                      Op::Submit, Op::Prepare, Op::Submit, Op::Start,   Op::Reset,  Op::Close};
    EXPECT_EQ(sound_->operations(WaveDirection::Input), expected);
}

class SimulatedPlayback : public ::testing::Test {
protected:
    // Each buffer gets its own seeded block (seeds 7 and 8), so playing them out of order would
    // not match signal_, which holds both blocks in order; the buffers are prepared here but not
    // yet written.
    void SetUp() override {
        ASSERT_EQ(out_.open(SpeechFormat, event_), SoundOk);
        for (std::size_t i = 0; i < buffers_.size(); ++i) {
            const auto block =
                makeTestSignal(PlaybackLength / SpeechBytesPerSample, SignalSeed + static_cast<std::uint32_t>(i));
            std::memcpy(buffers_[i].data, block.data(), PlaybackLength);
            signal_.insert(signal_.end(), block.begin(), block.end());
            ASSERT_EQ(out_.prepare(buffers_[i]), SoundOk);
        }
        event_.reset();
    }

    void writeBoth() {
        ASSERT_EQ(out_.write(buffers_[0]), SoundOk);
        ASSERT_EQ(out_.write(buffers_[1]), SoundOk);
    }

    std::shared_ptr<SimulatedSound> sound_ = std::make_shared<SimulatedSound>();
    ScopedSoundBackend useSimulated_{sound_};
    // Manual reset: once signalled, the event stays set, so a wait after several returns still
    // sees it.
    Event event_{Event::ResetMode::Manual};
    TestBuffers buffers_{2, PlaybackLength};
    std::vector<std::int16_t> signal_;
    WaveOut out_;
};

TEST_F(SimulatedPlayback, PlaysWrittenBuffersInOrderAndGivesThemBack) {
    writeBoth();
    // 150 ms plays exactly buffer 0; completing the rest then finds only buffer 1 still queued.
    sound_->advanceTime(PlaybackMs);
    EXPECT_TRUE(buffers_[0].isDone());
    EXPECT_FALSE(buffers_[1].isDone());
    EXPECT_EQ(sound_->completeOutputBuffers(2), 1u);
    EXPECT_EQ(sound_->playedSamples(), signal_);
    // writtenLengths records the length of each write, in order.
    EXPECT_EQ(sound_->writtenLengths(), (std::vector<std::uint32_t>{PlaybackLength, PlaybackLength}));
}

TEST_F(SimulatedPlayback, PlaysOnlyTheLengthSetBeforeTheWrite) {
    constexpr std::uint32_t ShortLength = 480;
    // The length is read at write time, so only 480 bytes play; takePlayedSamples hands over the
    // record and empties it.
    buffers_[0].bufferLength = ShortLength;
    ASSERT_EQ(out_.write(buffers_[0]), SoundOk);
    EXPECT_EQ(sound_->completeOutputBuffers(1), 1u);
    EXPECT_EQ(sound_->takePlayedSamples().size(), ShortLength / SpeechBytesPerSample);
    EXPECT_TRUE(sound_->playedSamples().empty());
}

TEST_F(SimulatedPlayback, PauseHaltsWhereItIsAndRestartContinues) {
    writeBoth();
    // Trace: 75 ms plays before the pause and none during it; after restart, 150 ms covers buffer
    // 0's last 75 ms and half of buffer 1, and another 150 ms plays the rest, giving the whole
    // signal.
    sound_->advanceTime(PlaybackMs / 2);
    ASSERT_EQ(out_.pause(), SoundOk);
    EXPECT_TRUE(sound_->isPaused());
    sound_->advanceTime(PlaybackMs);
    EXPECT_EQ(sound_->completeOutputBuffers(1), 0u);
    EXPECT_FALSE(buffers_[0].isDone());
    ASSERT_EQ(out_.restart(), SoundOk);
    ASSERT_EQ(out_.restart(), SoundOk);  // harmless when not paused
    sound_->advanceTime(PlaybackMs);
    EXPECT_TRUE(buffers_[0].isDone());
    EXPECT_FALSE(buffers_[1].isDone());
    sound_->advanceTime(PlaybackMs);
    EXPECT_EQ(sound_->playedSamples(), signal_);
}

TEST_F(SimulatedPlayback, ResetGivesBackUnplayedBuffersAndDropsTheirSound) {
    writeBoth();
    // Reset at 75 ms returns both buffers, played or not, and keeps only the half of buffer 0
    // already played, PlaybackLength / SpeechBytesPerSample / 2 samples; the returned buffer 1 can
    // then be unprepared.
    sound_->advanceTime(PlaybackMs / 2);
    ASSERT_EQ(out_.reset(), SoundOk);
    EXPECT_TRUE(buffers_[0].isDone());
    EXPECT_TRUE(buffers_[1].isDone());
    EXPECT_EQ(out_.unprepare(buffers_[1]), SoundOk);
    EXPECT_EQ(sound_->playedSamples().size(), PlaybackLength / SpeechBytesPerSample / 2);
    EXPECT_EQ(event_.wait(Poll), WaitResult::Signalled);
}

}  // namespace
}  // namespace nativeaudio::platform
