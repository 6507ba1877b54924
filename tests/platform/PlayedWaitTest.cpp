/*
 * Checks WaveOut::waitUntilPlayed on the simulated sound backend. Each case opens an output,
 * queues one 4800-byte buffer and starts a 300 ms wait. Another thread acts on the device 50 ms
 * into that wait, and the test compares what the wait returns. The cases are: playback completing,
 * nothing happening (a timeout), a reset, a close and a lost server. Every case must return within
 * twice the wait and ask the backend for exactly one drain.
 */
#include <gtest/gtest.h>

#include <chrono>
#include <functional>
#include <memory>
#include <string>
#include <thread>

#include "platform/SimulatedSound.h"
#include "platform/WaveDevice.h"
#include "support/TestBuffers.h"

// WaveOut::waitUntilPlayed while another thread acts on the device, on the
// simulated one.

namespace nativeaudio::platform {
namespace {

using Op = SimulatedSound::Operation;
using testing::TestBuffers;

constexpr std::uint32_t PlaybackLength = 4800;

// waitUntilPlayed ends with what happened to the device meanwhile, done from
// another thread as a stop or a failure would: the wait holds no lock.
struct PlayedWaitCase {
    const char* name;
    std::function<void(SimulatedSound&, WaveOut&)> meanwhile;
    SoundResult expected;
};

class PlayedWait : public ::testing::TestWithParam<PlayedWaitCase> {
protected:
    std::shared_ptr<SimulatedSound> sound_ = std::make_shared<SimulatedSound>();
    // Declared after sound_ so that it installs the instance already made; it is destroyed first,
    // before that instance.
    ScopedSoundBackend useSimulated_{sound_};
    Event event_{Event::ResetMode::Manual};
    TestBuffers playbackBuffers_{1, PlaybackLength};
};

TEST_P(PlayedWait, EndsWithWhatHappenedToTheDevice) {
    constexpr std::uint32_t WaitMs = 300;
    constexpr auto Meanwhile = std::chrono::milliseconds(50);
    const PlayedWaitCase& c = GetParam();
    WaveOut out;
    ASSERT_EQ(out.open(SpeechFormat, event_), SoundOk);
    ASSERT_EQ(out.prepare(playbackBuffers_[0]), SoundOk);
    ASSERT_EQ(out.write(playbackBuffers_[0]), SoundOk);
    std::uint64_t unplayed = 0;
    ASSERT_EQ(out.unplayedSamples(unplayed), SoundOk);
    // Before anything completes, the whole buffer counts as unplayed: 4800 bytes divided by
    // SpeechBytesPerSample samples.
    EXPECT_EQ(unplayed, PlaybackLength / SpeechBytesPerSample);

    // The 50 ms delay puts the action inside the running wait, so each case tests how the wait
    // reacts rather than an early return.
    std::thread other([&] {
        std::this_thread::sleep_for(Meanwhile);
        c.meanwhile(*sound_, out);
    });
    const auto start = std::chrono::steady_clock::now();
    EXPECT_EQ(out.waitUntilPlayed(WaitMs), c.expected);
    // The bound of twice the wait catches a wait that ignores its timeout, or hangs after a close
    // or a lost server.
    EXPECT_LT(std::chrono::steady_clock::now() - start, std::chrono::milliseconds(2 * WaitMs));
    other.join();
    EXPECT_EQ(sound_->operationCount(WaveDirection::Output, Op::Drain), 1u) << "the wait asks for a drain";
}

INSTANTIATE_TEST_SUITE_P(
    WaveOut, PlayedWait,
    ::testing::Values(
        PlayedWaitCase{"Played", [](SimulatedSound& s, WaveOut&) { s.completeOutputBuffers(1); }, SoundOk},
        PlayedWaitCase{"NothingPlays", [](SimulatedSound&, WaveOut&) {}, toResult(SoundError::TimedOut)},
        PlayedWaitCase{"ResetThrowsTheRestAway", [](SimulatedSound&, WaveOut& out) { out.reset(); }, SoundOk},
        PlayedWaitCase{"Closed", [](SimulatedSound&, WaveOut& out) { out.close(); }, toResult(SoundError::NotOpen)},
        PlayedWaitCase{"ServerLost", [](SimulatedSound& s, WaveOut&) { s.loseDevice(WaveDirection::Output); },
                       toResult(SoundError::ServerLost)}),
    [](const auto& test) { return std::string(test.param.name); });

}  // namespace
}  // namespace nativeaudio::platform
