/*
 * Implements the shared test helpers: polling for a condition, codec round trips with a new codec
 * each call, whole-file reads and writes, counting the process's threads, a thread that drives the
 * simulated sound clock, and the controller fixture. The fixture installs the simulated backend
 * before it creates the controller, and in TearDown it stops and destroys the controller before it
 * removes the backend. The report takers turn the controller's take calls into optionals, so each
 * report can be read only once.
 */
#include "support/CoreTestSupport.h"

#include <chrono>
#include <filesystem>
#include <fstream>
#include <iterator>
#include <thread>

#include "codec/SpeechCodec.h"
#include "support/TestSignal.h"
#include "support/ControllerTestView.h"

namespace nativeaudio::testing {

namespace {

// How long eventually sleeps between two checks of its condition.
constexpr std::uint32_t CheckIntervalMs = 1;
// Real time between two clock steps: with a device step of 40 ms the device advances 40 ms per 2
// ms, twenty times real time; the default of 20 gives ten times.
constexpr auto RealStep = std::chrono::milliseconds(2);

}  // namespace

bool eventually(const std::function<bool()>& condition, std::uint32_t timeoutMs) {
    const auto end = std::chrono::steady_clock::now() + std::chrono::milliseconds(timeoutMs);
    while (!condition()) {
        if (std::chrono::steady_clock::now() >= end) {
            // One last check after the deadline, so a condition that came true during the final
            // sleep still counts as met.
            return condition();
        }
        std::this_thread::sleep_for(std::chrono::milliseconds(CheckIntervalMs));
    }
    return true;
}

std::vector<std::int16_t> testSignal(std::size_t samples, std::uint32_t seed) {
    return platform::testing::makeTestSignal(samples, seed);
}

std::vector<std::uint8_t> encodeWithFreshCodec(const std::vector<std::int16_t>& pcm) {
    auto codec = std::make_unique<codec::SpeechCodec>();
    // Integer division drops a trailing partial frame, so the samples after the last whole frame
    // are never encoded.
    const std::size_t frames = pcm.size() / codec::FrameSamples;
    std::vector<std::uint8_t> out(frames * codec::FrameBytes);
    for (std::size_t i = 0; i < frames; ++i) {
        codec->encodeFrame(&pcm[i * codec::FrameSamples], &out[i * codec::FrameBytes]);
    }
    return out;
}

std::vector<std::int16_t> decodeWithFreshCodec(const std::vector<std::uint8_t>& frames) {
    auto codec = std::make_unique<codec::SpeechCodec>();
    // As in encoding, bytes past the last whole frame are ignored.
    const std::size_t count = frames.size() / codec::FrameBytes;
    std::vector<std::int16_t> out(count * codec::FrameSamples);
    for (std::size_t i = 0; i < count; ++i) {
        codec->decodeFrame(&frames[i * codec::FrameBytes], &out[i * codec::FrameSamples]);
    }
    return out;
}

void writeBytes(const std::string& path, const std::vector<std::uint8_t>& bytes) {
    std::ofstream out(path, std::ios::binary | std::ios::trunc);
    out.write(reinterpret_cast<const char*>(bytes.data()), static_cast<std::streamsize>(bytes.size()));
}

std::vector<std::uint8_t> readBytes(const std::string& path) {
    std::ifstream in(path, std::ios::binary);
    // A file that cannot be opened gives an empty vector, because its stream buffer yields no
    // characters.
    return {std::istreambuf_iterator<char>(in), std::istreambuf_iterator<char>()};
}

std::size_t processThreadCount() {
    // A sanitizer runtime starts a helper thread of its own with the first
    // thread of the process; make sure it is there before counting.
    static const bool helpersStarted = [] {
        // The static initializer runs once per process. Starting and joining one thread brings up
        // any runtime helper thread before the first count, so the counts taken before and after a
        // test compare alike.
        std::thread([] {}).join();
        return true;
    }();
    (void)helpersStarted;
    std::size_t count = 0;
    // On Linux each entry under /proc/self/task is one thread of this process.
    for ([[maybe_unused]] const auto& entry : std::filesystem::directory_iterator("/proc/self/task")) {
        ++count;
    }
    return count;
}

FastDeviceClock::FastDeviceClock(platform::SimulatedSound& sound, std::uint32_t deviceStepMs)
    : thread_([this, &sound, deviceStepMs] {
          while (!stop_.load()) {
              sound.advanceTime(deviceStepMs);
              std::this_thread::sleep_for(RealStep);
          }
      }) {}

FastDeviceClock::~FastDeviceClock() {
    // The loop sees the flag after at most one step and one sleep, about 2 ms, and then join
    // returns.
    stop_.store(true);
    thread_.join();
}

void SimulatedControllerTest::SetUp() {
    // Installed first, so that the controller created next runs on the simulated sound system.
    useSimulated = std::make_unique<platform::ScopedSoundBackend>(sound);
    std::string error;
    controller = AudioController::create(error);
    ASSERT_NE(controller, nullptr) << error;
}

void SimulatedControllerTest::TearDown() {
    // The controller can be null when the assertion in SetUp failed.
    if (controller) {
        controller->stopAll();
        EXPECT_FALSE(inside(*controller).operation().isRecording());
        EXPECT_FALSE(inside(*controller).operation().isPlaying());
        // The controller goes before the backend is removed below, so no engine is still using the
        // simulated devices when they go.
        controller.reset();
    }
    sound->stopRealTimeClock();
    useSimulated.reset();
}

void SimulatedControllerTest::startRecordingNow() {
    ASSERT_TRUE(controller->startRecordBuffer());
    // Skips the start-up wait, as a record-file thread does. The device then gets its four input
    // buffers.
    inside(*controller).operation().recordFileReady();
    ASSERT_TRUE(sound->waitUntil([&] { return sound->queuedBuffers(platform::WaveDirection::Input) == 4; }));
    ASSERT_TRUE(inside(*controller).operation().isRecording());
}

void SimulatedControllerTest::startPlaybackNow() {
    ASSERT_TRUE(controller->startPlayBuffer());
    ASSERT_TRUE(eventually([&] { return inside(*controller).operation().isPlaying(); }));
}

std::optional<std::string> SimulatedControllerTest::takeError() {
    char text[ErrorTextSize + 8];
    if (!controller->takeError(text)) {
        return std::nullopt;
    }
    return std::string(text);
}

namespace {

// A member pointer lets the four report takers share one body. When the controller has no report,
// the result is nullopt and value is never read.
std::optional<double> takeReport(bool (AudioController::*take)(double*), AudioController& controller) {
    double value = -1.0;
    if (!(controller.*take)(&value)) {
        return std::nullopt;
    }
    return value;
}

}  // namespace

std::optional<double> SimulatedControllerTest::takeRecordStopped() {
    return takeReport(&AudioController::takeRecordStopped, *controller);
}
std::optional<double> SimulatedControllerTest::takePlayStopped() {
    return takeReport(&AudioController::takePlayStopped, *controller);
}
std::optional<double> SimulatedControllerTest::takeRecordTime() {
    return takeReport(&AudioController::takeRecordTime, *controller);
}
std::optional<double> SimulatedControllerTest::takePlayTime() {
    return takeReport(&AudioController::takePlayTime, *controller);
}

bool SimulatedControllerTest::waitUntilIdle(std::uint32_t timeoutMs) {
    // Requiring the threads to be finished also covers the stop report that the engine posts just
    // after going idle.
    return eventually(
        [&] {
            // The engine posts its stop report just after the operation goes idle:
            // the threads' end covers both.
            return !inside(*controller).operation().isRecording() && !inside(*controller).operation().isPlaying() &&
                   !inside(*controller).operation().isStartPending() && inside(*controller).threadsFinished();
        },
        timeoutMs);
}

}  // namespace nativeaudio::testing
