#include <gtest/gtest.h>

#include <signal.h>
#include <stdlib.h>

#include <chrono>
#include <cstring>
#include <thread>

#include "platform/WaveDevice.h"
#include "support/PulseTestServer.h"
#include "support/TestBuffers.h"
#include "support/TestSignal.h"

// A sound server that is missing, hangs or dies: the layer reports it
// through its error codes within bounded time and never hangs its caller.
// Each test runs a server of its own, never the shared one.

namespace nativeaudio::platform {
namespace {

using Clock = std::chrono::steady_clock;
using namespace std::chrono_literals;
using testing::PrivatePulseServer;
using testing::TestBuffers;

constexpr std::uint32_t CaptureLength = 1440;
constexpr std::uint32_t PlaybackLength = 4800;
constexpr std::size_t CaptureBufferCount = 4;
constexpr std::size_t PlaybackBufferCount = 2;
constexpr auto NoticeBound = 1s;     // a dead server must be reported within this
constexpr auto HungBound = 4s;       // a hung server must be given up within this
constexpr std::uint32_t DeviceWaitMs = 1000;
constexpr std::uint32_t Seed = 5;
constexpr SoundResult Lost = toResult(SoundError::ServerLost);

// Waits on the device event until the device reports a failure.
template <typename Device>
Clock::duration timeUntilFailure(Device& device, Event& event) {
    const auto start = Clock::now();
    while (device.failure() == SoundOk && Clock::now() - start < 2 * NoticeBound) {
        event.wait(DeviceWaitMs);
    }
    return Clock::now() - start;
}

class PulseFailure : public ::testing::Test {
protected:
    void SetUp() override {
        if (!testing::sharedServerConfigured()) {
            GTEST_SKIP() << "needs the sound server tools; run through ctest";
        }
    }
};

TEST_F(PulseFailure, NoServerMeansNoDevicesButStillAMixer) {
    ::setenv("PULSE_SERVER", "unix:/nonexistent/nativeaudio/native", 1);
    const auto start = Clock::now();
    EXPECT_EQ(mixerCount(), 1u);
    EXPECT_EQ(waveInDeviceCount(), 0u);
    EXPECT_EQ(waveOutDeviceCount(), 0u);
    EXPECT_EQ(waveInDefaultCaps(), toResult(SoundError::ServerUnreachable));
    Event event(Event::ResetMode::Auto);
    WaveIn in;
    EXPECT_EQ(in.open(SpeechFormat, event), toResult(SoundError::ServerUnreachable));
    EXPECT_FALSE(in.isOpen());
    EXPECT_LT(Clock::now() - start, NoticeBound);
}

TEST_F(PulseFailure, AServerWithoutDevicesHasNoDefaultDevice) {
    PrivatePulseServer server;
    ASSERT_TRUE(server.start());
    // A remapped source (the PipeWire rig's microphone) goes first; the
    // PulseAudio rig has none.
    server.control("unload-module module-remap-source");
    ASSERT_TRUE(server.control("unload-module module-null-sink"));
    server.useInThisProcess();
    EXPECT_EQ(waveInDeviceCount(), 0u);
    EXPECT_EQ(waveOutDeviceCount(), 0u);
    Event event(Event::ResetMode::Manual);
    WaveOut out;
    EXPECT_EQ(out.open(SpeechFormat, event), toResult(SoundError::NoDevice));
}

TEST_F(PulseFailure, AHungServerIsGivenUpWithinBoundedTime) {
    PrivatePulseServer server;
    ASSERT_TRUE(server.start());
    server.useInThisProcess();
    server.signal(SIGSTOP);
    auto start = Clock::now();
    EXPECT_EQ(waveInDeviceCount(), 0u);
    EXPECT_LT(Clock::now() - start, HungBound);

    Event event(Event::ResetMode::Auto);
    WaveIn in;
    start = Clock::now();
    EXPECT_EQ(in.open(SpeechFormat, event), toResult(SoundError::TimedOut));
    EXPECT_LT(Clock::now() - start, HungBound);
    server.signal(SIGCONT);
}

TEST_F(PulseFailure, AServerKilledMidCaptureEndsInAnErrorNotAHang) {
    PrivatePulseServer server;
    ASSERT_TRUE(server.start());
    server.useInThisProcess();
    Event event(Event::ResetMode::Auto);
    TestBuffers buffers(CaptureBufferCount, CaptureLength);
    WaveIn in;
    ASSERT_EQ(in.open(SpeechFormat, event), SoundOk);
    for (std::size_t i = 0; i < CaptureBufferCount; ++i) {
        ASSERT_EQ(in.prepare(buffers[i]), SoundOk);
        ASSERT_EQ(in.addBuffer(buffers[i]), SoundOk);
    }
    ASSERT_EQ(in.start(), SoundOk);
    while (!buffers[0].isDone()) {
        ASSERT_EQ(event.wait(DeviceWaitMs), WaitResult::Signalled);
    }

    server.signal(SIGKILL);
    EXPECT_LT(timeUntilFailure(in, event), NoticeBound);
    EXPECT_EQ(in.failure(), Lost);
    EXPECT_EQ(soundErrorText(in.failure()), "The connection to the sound server was lost.");
    for (std::size_t i = 0; i < CaptureBufferCount; ++i) {
        EXPECT_TRUE(buffers[i].isDone()) << i;
    }
    buffers[0].bytesRecorded = 0;
    EXPECT_EQ(in.addBuffer(buffers[0]), Lost);
    EXPECT_EQ(in.start(), Lost);
    EXPECT_EQ(in.reset(), Lost);
    EXPECT_EQ(in.close(), SoundOk);
}

TEST_F(PulseFailure, AServerKilledMidPlaybackEndsInAnErrorNotAHang) {
    PrivatePulseServer server;
    ASSERT_TRUE(server.start());
    server.useInThisProcess();
    Event event(Event::ResetMode::Manual);
    TestBuffers buffers(PlaybackBufferCount, PlaybackLength);
    const auto signal = testing::makeTestSignal(PlaybackLength / SpeechBytesPerSample, Seed);
    WaveOut out;
    ASSERT_EQ(out.open(SpeechFormat, event), SoundOk);
    for (std::size_t i = 0; i < PlaybackBufferCount; ++i) {
        std::memcpy(buffers[i].data, signal.data(), PlaybackLength);
        ASSERT_EQ(out.prepare(buffers[i]), SoundOk);
        ASSERT_EQ(out.write(buffers[i]), SoundOk);
    }
    event.reset();

    server.signal(SIGKILL);
    EXPECT_LT(timeUntilFailure(out, event), NoticeBound);
    EXPECT_EQ(out.failure(), Lost);
    for (std::size_t i = 0; i < PlaybackBufferCount; ++i) {
        EXPECT_EQ(out.unprepare(buffers[i]), SoundOk) << i;  // given back
    }
    ASSERT_EQ(out.prepare(buffers[0]), Lost);
    EXPECT_EQ(out.pause(), Lost);
    EXPECT_EQ(out.close(), SoundOk);
}

}  // namespace
}  // namespace nativeaudio::platform
