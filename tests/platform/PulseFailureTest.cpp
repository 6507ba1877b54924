#include <gtest/gtest.h>

#include <signal.h>
#include <stdlib.h>

#include <chrono>
#include <cstdio>
#include <cstring>
#include <filesystem>
#include <string>
#include <thread>
#include <utility>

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
using testing::SilentServerSocket;
using testing::TestBuffers;

constexpr std::uint32_t CaptureLength = 1440;
constexpr std::uint32_t PlaybackLength = 4800;
constexpr std::size_t CaptureBufferCount = 4;
constexpr std::size_t PlaybackBufferCount = 2;
constexpr auto NoticeBound = 1s;  // a dead server must be reported within this
constexpr auto HungBound = 4s;    // a hung server must be given up within this
constexpr std::uint32_t DeviceWaitMs = 1000;
constexpr std::uint32_t Seed = 5;
constexpr SoundResult Lost = toResult(SoundError::ServerLost);
constexpr auto IntoTheOpening = 300ms;  // well inside the opening's first wait
constexpr auto CancelBound = 300ms;     // a cancelled opening must have ended within this

std::size_t threadCount() {
    std::size_t count = 0;
    for ([[maybe_unused]] const auto& entry : std::filesystem::directory_iterator("/proc/self/task")) {
        ++count;
    }
    return count;
}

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
        sharedServer_ = std::getenv("PULSE_SERVER");
    }
    // Tests that talk to a server of their own leave the shared one to the next.
    void TearDown() override {
        if (!sharedServer_.empty()) {
            ::setenv("PULSE_SERVER", sharedServer_.c_str(), 1);
        }
    }

private:
    std::string sharedServer_;
};

TEST_F(PulseFailure, NoServerMeansNoDevicesButStillAMixer) {
    ::setenv("PULSE_SERVER", "unix:/nonexistent/nativeaudio/native", 1);
    const auto start = Clock::now();
    EXPECT_TRUE(soundSystemInstalled());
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
    Event cancel(Event::ResetMode::Manual);
    OpenStep step = OpenStep::Open;
    EXPECT_EQ(out.openDefault(SpeechFormat, event, cancel, step), toResult(SoundError::NoDevice));
    EXPECT_EQ(step, OpenStep::Count);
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

TEST_F(PulseFailure, OpeningTheDefaultDeviceOnAWorkingServer) {
    Event event(Event::ResetMode::Manual);
    Event cancel(Event::ResetMode::Manual);
    WaveIn in;
    OpenStep step = OpenStep::Count;
    ASSERT_EQ(in.openDefault(SpeechFormat, event, cancel, step), SoundOk);
    EXPECT_TRUE(in.isOpen());
    EXPECT_EQ(event.wait(0), WaitResult::Signalled) << "an open device signals its event";
    EXPECT_EQ(in.openDefault(SpeechFormat, event, cancel, step), toResult(SoundError::DeviceBusy));
    EXPECT_EQ(in.close(), SoundOk);

    // A cancel that came first: nothing is asked of the server.
    cancel.set();
    WaveOut out;
    EXPECT_EQ(out.openDefault(SpeechFormat, event, cancel, step), toResult(SoundError::Cancelled));
    EXPECT_FALSE(out.isOpen());
}

class CancelledOpening : public PulseFailure, public ::testing::WithParamInterface<WaveDirection> {
protected:
    // Opens the default device and signals `cancel` while the opening waits
    // on the server; returns how long after the signal the opening ended,
    // with its result.
    template <typename Device>
    std::pair<Clock::duration, SoundResult> openAndCancel(Device& device) {
        Event event(Event::ResetMode::Manual);
        Event cancel(Event::ResetMode::Manual);
        Clock::time_point cancelledAt;
        std::thread canceller([&] {
            std::this_thread::sleep_for(IntoTheOpening);
            cancelledAt = Clock::now();
            cancel.set();
        });
        OpenStep step = OpenStep::Open;
        const SoundResult result = device.openDefault(SpeechFormat, event, cancel, step);
        const auto ended = Clock::now();
        canceller.join();
        return {ended - cancelledAt, result};
    }
};

// A server that takes the connection and never answers (slow to accept, or
// frozen): the opening, count and check included, has made one connection,
// and a cancel ends it at once with nothing left behind.
TEST_P(CancelledOpening, EndsAtOnceWithOneConnectionMadeAndNothingLeftOpen) {
    SilentServerSocket silent;
    ASSERT_TRUE(silent.isListening());
    silent.useInThisProcess();
    std::thread([] {}).join();  // a sanitizer's helper thread, if any, is there before counting
    const std::size_t threads = threadCount();
    const int descriptors = testing::openDescriptorCount();

    WaveIn in;
    WaveOut out;
    const auto [took, result] = GetParam() == WaveDirection::Input ? openAndCancel(in) : openAndCancel(out);
    EXPECT_EQ(result, toResult(SoundError::Cancelled));
    EXPECT_LT(took, CancelBound);
    EXPECT_FALSE(in.isOpen() || out.isOpen());
    EXPECT_EQ(silent.takeConnections(), 1);
    EXPECT_EQ(threadCount(), threads) << "the connection's thread was left behind";
    EXPECT_EQ(testing::openDescriptorCount(), descriptors) << "the connection's descriptors were left open";
    std::printf("[ bound    ] the opening ended %lld ms after its cancel\n",
                static_cast<long long>(std::chrono::duration_cast<std::chrono::milliseconds>(took).count()));
}

INSTANTIATE_TEST_SUITE_P(Directions, CancelledOpening, ::testing::Values(WaveDirection::Input, WaveDirection::Output),
                         [](const auto& testInfo) {
                             return std::string(testInfo.param == WaveDirection::Input ? "Capture" : "Playback");
                         });

}  // namespace
}  // namespace nativeaudio::platform
