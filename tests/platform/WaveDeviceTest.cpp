/*
 * Checks the rules WaveIn and WaveOut keep whatever backend sits below them. These cover device
 * counts and caps, the one accepted format, and the event signalled on open, return and close.
 * They also cover buffer flags through prepare, hand-over and return, NotOpen on a closed device,
 * reset returning every buffer, and the failed state after a lost device. FailureInjection makes
 * the simulator fail one operation once, then checks that the call reports the code, changes
 * nothing and succeeds on retry. The fixture only installs the backend and owns the buffers; each
 * test creates its devices as locals, so they are destroyed before the buffers and the backend.
 */
#include <gtest/gtest.h>

#include <functional>
#include <memory>

#include "platform/SimulatedSound.h"
#include "platform/WaveDevice.h"
#include "support/TestBuffers.h"

// The rules WaveIn and WaveOut keep for every backend, checked on the
// simulated one: buffer flags, error codes, events, failure injection.

namespace nativeaudio::platform {
namespace {

using Op = SimulatedSound::Operation;
using testing::TestBuffers;

constexpr std::uint32_t CaptureLength = 1440;
constexpr std::uint32_t PlaybackLength = 4800;
constexpr std::uint32_t Poll = 0;
constexpr SoundResult Injected = toResult(SoundError::Unspecified);

class WaveDeviceTest : public ::testing::Test {
protected:
    std::shared_ptr<SimulatedSound> sound_ = std::make_shared<SimulatedSound>();
    ScopedSoundBackend useSimulated_{sound_};
    Event event_{Event::ResetMode::Auto};
    TestBuffers captureBuffers_{4, CaptureLength};
    TestBuffers playbackBuffers_{2, PlaybackLength};
};

TEST_F(WaveDeviceTest, CountsAndCapsFollowTheSoundSystem) {
    EXPECT_TRUE(soundSystemInstalled());
    // The simulator starts with one input device and one output device.
    EXPECT_EQ(waveInDeviceCount(), 1u);
    EXPECT_EQ(waveOutDeviceCount(), 1u);
    WaveDeviceCaps caps;
    EXPECT_EQ(waveInDefaultCaps(&caps), SoundOk);
    EXPECT_NE(caps.name[0], '\0');

    // Input and output counts are set separately: clearing input leaves one output device, and
    // with no input device both caps and open fail with NoDevice.
    sound_->setInstalled(false);
    sound_->setDeviceCount(WaveDirection::Input, 0);
    EXPECT_FALSE(soundSystemInstalled());
    EXPECT_EQ(waveInDeviceCount(), 0u);
    EXPECT_EQ(waveOutDeviceCount(), 1u);
    EXPECT_EQ(waveInDefaultCaps(), toResult(SoundError::NoDevice));
    WaveIn in;
    EXPECT_EQ(in.open(SpeechFormat, event_), toResult(SoundError::NoDevice));
    EXPECT_FALSE(in.isOpen());
}

TEST_F(WaveDeviceTest, OpensOnlyTheSpeechFormatAndOnlyOnce) {
    // Only SpeechFormat opens: changing the channel count alone gives BadFormat, and opening an
    // already open device gives DeviceBusy.
    WaveFormat stereo = SpeechFormat;
    stereo.channels = 2;
    WaveOut out;
    EXPECT_EQ(out.open(stereo, event_), toResult(SoundError::BadFormat));
    EXPECT_EQ(out.open(SpeechFormat, event_), SoundOk);
    EXPECT_EQ(out.open(SpeechFormat, event_), toResult(SoundError::DeviceBusy));
}

TEST_F(WaveDeviceTest, SignalsItsEventOnOpenGiveBackAndClose) {
    WaveIn in;
    ASSERT_EQ(in.open(SpeechFormat, event_), SoundOk);
    // Auto reset: each wait consumes one signal, so the timed-out wait after start shows that
    // start does not signal.
    EXPECT_EQ(event_.wait(Poll), WaitResult::Signalled);
    ASSERT_EQ(in.prepare(captureBuffers_[0]), SoundOk);
    ASSERT_EQ(in.addBuffer(captureBuffers_[0]), SoundOk);
    ASSERT_EQ(in.start(), SoundOk);
    EXPECT_EQ(event_.wait(Poll), WaitResult::TimedOut);
    EXPECT_EQ(sound_->returnCaptureBuffers(1), 1u);
    EXPECT_EQ(event_.wait(Poll), WaitResult::Signalled);
    EXPECT_EQ(in.close(), SoundOk);
    EXPECT_EQ(event_.wait(Poll), WaitResult::Signalled);
}

TEST_F(WaveDeviceTest, BufferFlagsFollowTheHandOver) {
    WaveOut out;
    ASSERT_EQ(out.open(SpeechFormat, event_), SoundOk);
    WaveBuffer& buffer = playbackBuffers_[0];

    // Flag trace: write before prepare is refused, and preparing twice succeeds; once written, the
    // buffer is queued and not done, and a second write or an unprepare gives StillPlaying; after
    // completion it is done and not queued, and unprepare clears the prepared flag.
    EXPECT_EQ(out.write(buffer), toResult(SoundError::Unprepared));
    EXPECT_EQ(out.prepare(buffer), SoundOk);
    EXPECT_EQ(out.prepare(buffer), SoundOk);  // twice is fine
    EXPECT_TRUE(buffer.isPrepared());

    EXPECT_EQ(out.write(buffer), SoundOk);
    EXPECT_TRUE(buffer.isQueued());
    EXPECT_FALSE(buffer.isDone());
    EXPECT_EQ(out.write(buffer), toResult(SoundError::StillPlaying));
    EXPECT_EQ(out.unprepare(buffer), toResult(SoundError::StillPlaying));

    ASSERT_EQ(sound_->completeOutputBuffers(1), 1u);
    EXPECT_TRUE(buffer.isDone());
    EXPECT_FALSE(buffer.isQueued());
    EXPECT_EQ(out.unprepare(buffer), SoundOk);
    EXPECT_FALSE(buffer.isPrepared());
    EXPECT_EQ(out.unprepare(buffer), SoundOk);  // never-prepared buffers too
}

TEST_F(WaveDeviceTest, RefusesBuffersWithoutDataOrLength) {
    WaveIn in;
    ASSERT_EQ(in.open(SpeechFormat, event_), SoundOk);
    // Default-built buffers lack either data or a length; prepare refuses each with
    // InvalidParameter.
    WaveBuffer noData;
    noData.bufferLength = CaptureLength;
    WaveBuffer noLength;
    noLength.data = captureBuffers_[0].data;
    EXPECT_EQ(in.prepare(noData), toResult(SoundError::InvalidParameter));
    EXPECT_EQ(in.prepare(noLength), toResult(SoundError::InvalidParameter));
}

TEST_F(WaveDeviceTest, EveryOperationOfAClosedDeviceSaysNotOpen) {
    WaveOut out;
    WaveBuffer& buffer = playbackBuffers_[0];
    const SoundResult notOpen = toResult(SoundError::NotOpen);
    EXPECT_EQ(out.prepare(buffer), notOpen);
    EXPECT_EQ(out.write(buffer), notOpen);
    EXPECT_EQ(out.pause(), notOpen);
    EXPECT_EQ(out.restart(), notOpen);
    EXPECT_EQ(out.reset(), notOpen);
    // close also reports NotOpen, and failure stays SoundOk because a device that was never opened
    // has not failed.
    EXPECT_EQ(out.close(), notOpen);
    EXPECT_EQ(out.failure(), SoundOk);
}

TEST_F(WaveDeviceTest, ResetGivesBackEveryBufferWithItsTrueCount) {
    constexpr std::uint32_t PartMs = 20;
    // After one full buffer is returned, 20 ms partly fills the second; reset returns that buffer
    // with speechBytesForMs(20), the first with its full 1440, the two untouched ones with zero,
    // and all four can then be unprepared.
    constexpr std::uint32_t PartBytes = speechBytesForMs(PartMs);
    WaveIn in;
    ASSERT_EQ(in.open(SpeechFormat, event_), SoundOk);
    for (std::size_t i = 0; i < captureBuffers_.size(); ++i) {
        ASSERT_EQ(in.prepare(captureBuffers_[i]), SoundOk);
        ASSERT_EQ(in.addBuffer(captureBuffers_[i]), SoundOk);
    }
    ASSERT_EQ(in.start(), SoundOk);
    ASSERT_EQ(sound_->returnCaptureBuffers(1), 1u);
    sound_->advanceTime(PartMs);

    EXPECT_EQ(in.reset(), SoundOk);
    const std::uint32_t expected[] = {CaptureLength, PartBytes, 0, 0};
    for (std::size_t i = 0; i < captureBuffers_.size(); ++i) {
        EXPECT_TRUE(captureBuffers_[i].isDone()) << i;
        EXPECT_FALSE(captureBuffers_[i].isQueued()) << i;
        EXPECT_EQ(captureBuffers_[i].bytesRecorded.load(), expected[i]) << i;
        EXPECT_EQ(in.unprepare(captureBuffers_[i]), SoundOk) << i;
    }
}

// One injected failure per operation: the call reports the code, changes
// nothing, and the same call succeeds afterwards.
struct InjectionCase {
    const char* name;
    WaveDirection direction;
    Op operation;
    // Runs the operation under test on whichever device or free function fits the case's
    // direction.
    std::function<SoundResult(WaveIn&, WaveOut&, WaveBuffer&)> call;
};

class FailureInjection : public WaveDeviceTest, public ::testing::WithParamInterface<InjectionCase> {};

TEST_P(FailureInjection, ReportsTheCodeOnceThenWorks) {
    const InjectionCase& c = GetParam();
    WaveIn in;
    WaveOut out;
    const bool input = c.direction == WaveDirection::Input;
    WaveBuffer& buffer = input ? captureBuffers_[0] : playbackBuffers_[0];
    // Every case except Open needs an open device, and Submit and Unprepare need a prepared
    // buffer, so these steps run before the failure is armed.
    if (c.operation != Op::Open) {
        ASSERT_EQ(input ? in.open(SpeechFormat, event_) : out.open(SpeechFormat, event_), SoundOk);
    }
    if (c.operation == Op::Submit || c.operation == Op::Unprepare) {
        ASSERT_EQ(input ? in.prepare(buffer) : out.prepare(buffer), SoundOk);
    }
    sound_->failNext(c.direction, c.operation, Injected);

    EXPECT_EQ(c.call(in, out, buffer), Injected);
    // The backend was called exactly once for this operation, and that call was the failed one.
    EXPECT_EQ(sound_->operationCount(c.direction, c.operation), 1u);
    if (c.operation == Op::Submit) {
        EXPECT_TRUE(buffer.isDone());  // a refused hand-over leaves the buffer with the caller
        EXPECT_FALSE(buffer.isQueued());
    }
    // A failed close still drops the device, so there is nothing to retry.
    if (c.operation == Op::Close) {
        EXPECT_FALSE(input ? in.isOpen() : out.isOpen());  // dropped all the same
        return;
    }
    EXPECT_EQ(c.call(in, out, buffer), SoundOk);
}

// The events are static so they outlive the device opened in the test, since the call signature
// has no way to pass one in.
SoundResult openIn(WaveIn& in, WaveOut&, WaveBuffer&) {
    static Event event(Event::ResetMode::Auto);
    return in.open(SpeechFormat, event);
}
SoundResult openOut(WaveIn&, WaveOut& out, WaveBuffer&) {
    static Event event(Event::ResetMode::Manual);
    return out.open(SpeechFormat, event);
}

// Each case's name becomes its test name.
INSTANTIATE_TEST_SUITE_P(
    WaveDevice, FailureInjection,
    ::testing::Values(InjectionCase{"InCaps", WaveDirection::Input, Op::Caps,
                                    [](WaveIn&, WaveOut&, WaveBuffer&) { return waveInDefaultCaps(); }},
                      InjectionCase{"OutCaps", WaveDirection::Output, Op::Caps,
                                    [](WaveIn&, WaveOut&, WaveBuffer&) { return waveOutDefaultCaps(); }},
                      InjectionCase{"InOpen", WaveDirection::Input, Op::Open, openIn},
                      InjectionCase{"OutOpen", WaveDirection::Output, Op::Open, openOut},
                      InjectionCase{"InPrepare", WaveDirection::Input, Op::Prepare,
                                    [](WaveIn& in, WaveOut&, WaveBuffer& b) { return in.prepare(b); }},
                      InjectionCase{"OutPrepare", WaveDirection::Output, Op::Prepare,
                                    [](WaveIn&, WaveOut& out, WaveBuffer& b) { return out.prepare(b); }},
                      InjectionCase{"OutUnprepare", WaveDirection::Output, Op::Unprepare,
                                    [](WaveIn&, WaveOut& out, WaveBuffer& b) { return out.unprepare(b); }},
                      InjectionCase{"InAddBuffer", WaveDirection::Input, Op::Submit,
                                    [](WaveIn& in, WaveOut&, WaveBuffer& b) { return in.addBuffer(b); }},
                      InjectionCase{"OutWrite", WaveDirection::Output, Op::Submit,
                                    [](WaveIn&, WaveOut& out, WaveBuffer& b) { return out.write(b); }},
                      InjectionCase{"InStart", WaveDirection::Input, Op::Start,
                                    [](WaveIn& in, WaveOut&, WaveBuffer&) { return in.start(); }},
                      InjectionCase{"OutPause", WaveDirection::Output, Op::Pause,
                                    [](WaveIn&, WaveOut& out, WaveBuffer&) { return out.pause(); }},
                      InjectionCase{"OutRestart", WaveDirection::Output, Op::Restart,
                                    [](WaveIn&, WaveOut& out, WaveBuffer&) { return out.restart(); }},
                      InjectionCase{"InReset", WaveDirection::Input, Op::Reset,
                                    [](WaveIn& in, WaveOut&, WaveBuffer&) { return in.reset(); }},
                      InjectionCase{"OutReset", WaveDirection::Output, Op::Reset,
                                    [](WaveIn&, WaveOut& out, WaveBuffer&) { return out.reset(); }},
                      InjectionCase{"InClose", WaveDirection::Input, Op::Close,
                                    [](WaveIn& in, WaveOut&, WaveBuffer&) { return in.close(); }},
                      InjectionCase{"OutClose", WaveDirection::Output, Op::Close,
                                    [](WaveIn&, WaveOut& out, WaveBuffer&) { return out.close(); }}),
    [](const auto& test) { return std::string(test.param.name); });

TEST_F(WaveDeviceTest, FailAlwaysKeepsFailingUntilCleared) {
    constexpr int Attempts = 3;
    // Unlike failNext, failAlways fails every open until clearFailures is called.
    sound_->failAlways(WaveDirection::Output, Op::Open, Injected);
    WaveOut out;
    for (int i = 0; i < Attempts; ++i) {
        EXPECT_EQ(out.open(SpeechFormat, event_), Injected);
    }
    sound_->clearFailures();
    EXPECT_EQ(out.open(SpeechFormat, event_), SoundOk);
}

TEST_F(WaveDeviceTest, DestroyingAnOpenDeviceResetsAndClosesIt) {
    {
        WaveIn in;
        ASSERT_EQ(in.open(SpeechFormat, event_), SoundOk);
        ASSERT_EQ(in.prepare(captureBuffers_[0]), SoundOk);
        ASSERT_EQ(in.addBuffer(captureBuffers_[0]), SoundOk);
    }
    // Destruction resets before closing, so the queued buffer comes back done and the log ends
    // with Reset then Close.
    EXPECT_FALSE(sound_->isOpen(WaveDirection::Input));
    EXPECT_TRUE(captureBuffers_[0].isDone());
    const auto log = sound_->operations(WaveDirection::Input);
    ASSERT_GE(log.size(), 2u);
    EXPECT_EQ(log[log.size() - 2], Op::Reset);
    EXPECT_EQ(log.back(), Op::Close);
}

// Once a device has failed on its own, every operation but close and
// unprepare answers with the failure, whatever the backend would say.
TEST_F(WaveDeviceTest, AFailedDeviceAnswersEveryOperationWithItsFailure) {
    const SoundResult lost = toResult(SoundError::ServerLost);
    WaveIn in;
    WaveOut out;
    ASSERT_EQ(in.open(SpeechFormat, event_), SoundOk);
    ASSERT_EQ(out.open(SpeechFormat, event_), SoundOk);
    ASSERT_EQ(out.prepare(playbackBuffers_[0]), SoundOk);
    sound_->loseDevice(WaveDirection::Input);
    sound_->loseDevice(WaveDirection::Output);
    // The output log size is taken before the calls; it stays the same, so every loss answer below
    // came without a backend call.
    const auto callsBefore = sound_->operations(WaveDirection::Output).size();
    std::uint64_t unplayed = 0;
    EXPECT_EQ(in.prepare(captureBuffers_[0]), lost);
    // prepare was refused, so addBuffer finds the buffer unprepared and reports that instead of
    // the loss.
    EXPECT_EQ(in.addBuffer(captureBuffers_[0]), toResult(SoundError::Unprepared));
    EXPECT_EQ(in.start(), lost);
    EXPECT_EQ(in.reset(), lost);
    EXPECT_EQ(out.write(playbackBuffers_[0]), lost);
    EXPECT_TRUE(playbackBuffers_[0].isDone()) << "a refused write leaves the buffer with the caller";
    EXPECT_EQ(out.pause(), lost);
    EXPECT_EQ(out.restart(), lost);
    EXPECT_EQ(out.drain(), lost);
    EXPECT_EQ(out.unplayedSamples(unplayed), lost);
    EXPECT_EQ(out.reset(), lost);
    EXPECT_EQ(sound_->operations(WaveDirection::Output).size(), callsBefore) << "the backend was asked anyway";
    // unprepare and close still succeed on a failed device.
    EXPECT_EQ(out.unprepare(playbackBuffers_[0]), SoundOk);
    EXPECT_EQ(in.close(), SoundOk);
    EXPECT_EQ(out.close(), SoundOk);
}

TEST(SoundBackendSelection, TheGuardRestoresTheDefaultBackend) {
    const auto simulated = std::make_shared<SimulatedSound>();
    // The guard restores whatever backend was current before it, not just any other backend.
    const auto before = currentSoundBackend();
    {
        ScopedSoundBackend guard(simulated);
        EXPECT_EQ(currentSoundBackend(), simulated);
    }
    EXPECT_NE(currentSoundBackend(), simulated);
    EXPECT_EQ(currentSoundBackend(), before);
}

TEST(SoundBackendSelection, AnOpenDeviceKeepsItsBackendAfterTheSwitch) {
    auto simulated = std::make_shared<SimulatedSound>();
    Event event(Event::ResetMode::Auto);
    WaveIn in;
    {
        // A device opened under the guard keeps using the simulator after the guard ends.
        ScopedSoundBackend guard(simulated);
        ASSERT_EQ(in.open(SpeechFormat, event), SoundOk);
    }
    EXPECT_EQ(in.start(), SoundOk);
    EXPECT_TRUE(simulated->isStarted());
    simulated.reset();  // the device holds it alive
    EXPECT_EQ(in.close(), SoundOk);
}

}  // namespace
}  // namespace nativeaudio::platform
