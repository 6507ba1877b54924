#pragma once
// Shared pieces of the controller, queue and engine tests: a controller on the
// simulated sound system, codec references, files and the process's threads.

#include <gtest/gtest.h>

#include <atomic>
#include <cstdint>
#include <functional>
#include <memory>
#include <optional>
#include <string>
#include <thread>
#include <vector>

#include "control/AudioController.h"
#include "platform/SimulatedSound.h"

namespace nativeaudio::testing {

// Checks `condition` every millisecond until it holds or timeoutMs ran out.
bool eventually(const std::function<bool()>& condition, std::uint32_t timeoutMs = 3000);

// A deterministic speech-like test signal (no silent samples) of `samples` samples.
std::vector<std::int16_t> testSignal(std::size_t samples, std::uint32_t seed = 1);

// Encodes PCM (a whole number of frames) with a fresh codec, and decodes frames likewise.
std::vector<std::uint8_t> encodeWithFreshCodec(const std::vector<std::int16_t>& pcm);
std::vector<std::int16_t> decodeWithFreshCodec(const std::vector<std::uint8_t>& frames);

// Files.
void writeBytes(const std::string& path, const std::vector<std::uint8_t>& bytes);
std::vector<std::uint8_t> readBytes(const std::string& path);

// Threads of this process right now (the test's own and a sanitizer's included).
std::size_t processThreadCount();

// Lets the simulated devices run faster than real time while it lives
// (deviceStepMs every 2 ms), so that a stream plays out well within the
// engines' time-outs even on a loaded machine.
class FastDeviceClock {
public:
    explicit FastDeviceClock(platform::SimulatedSound& sound, std::uint32_t deviceStepMs = 20);
    ~FastDeviceClock();
    FastDeviceClock(const FastDeviceClock&) = delete;
    FastDeviceClock& operator=(const FastDeviceClock&) = delete;

private:
    std::atomic<bool> stop_{false};
    std::thread thread_;
};

// A controller on the simulated sound system; no operation runs at the end.
class SimulatedControllerTest : public ::testing::Test {
protected:
    void SetUp() override;
    void TearDown() override;

    // Starts a buffer recording and lets it skip its start-up wait, as a
    // record-file thread does once its file exists; then waits until the
    // engine holds the device's four buffers.
    void startRecordingNow();
    // Starts a buffer playback and waits until the playback thread waits for data.
    void startPlaybackNow();

    // The next error text, or nothing.
    std::optional<std::string> takeError();
    // Once-only reports, or nothing.
    std::optional<double> takeRecordStopped();
    std::optional<double> takePlayStopped();
    std::optional<double> takeRecordTime();
    std::optional<double> takePlayTime();

    // Waits until the operation's device thread has finished its queue.
    bool waitUntilIdle(std::uint32_t timeoutMs = 3000);

    std::shared_ptr<platform::SimulatedSound> sound = std::make_shared<platform::SimulatedSound>();
    std::unique_ptr<platform::ScopedSoundBackend> useSimulated;
    std::unique_ptr<AudioController> controller;
};

}  // namespace nativeaudio::testing
