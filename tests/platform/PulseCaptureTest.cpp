#include <gtest/gtest.h>

#include <chrono>
#include <thread>
#include <vector>

#include "platform/WaveDevice.h"
#include "support/ChildProcess.h"
#include "support/PulseTestServer.h"
#include "support/TestBuffers.h"
#include "support/TestSignal.h"

// Capture from the default source of the private server, whose microphone
// is a null sink that the test plays into.

namespace nativeaudio::platform {
namespace {

using Clock = std::chrono::steady_clock;
using namespace std::chrono_literals;
using testing::TestBuffers;

constexpr std::uint32_t BufferLength = 1440;  // 45 ms
constexpr std::uint32_t BufferSamples = BufferLength / SpeechBytesPerSample;
// Twice what the capture engine uses, so a busy test machine that is slow to
// hand buffers back does not make the device drop sound.
constexpr std::size_t BufferCount = 8;
constexpr std::uint32_t DeviceWaitMs = 1000;
constexpr auto BufferPeriod = 45ms;
constexpr std::uint32_t SignalSamples = SpeechSampleRate;  // one second
constexpr std::uint32_t Seed = 2024;
constexpr std::uint32_t PlayerTimeoutMs = 10000;

class PulseCapture : public ::testing::Test {
protected:
    void SetUp() override {
        if (!testing::sharedServerConfigured()) {
            GTEST_SKIP() << "needs the private sound server; run through ctest";
        }
        ASSERT_EQ(device_.open(SpeechFormat, event_), SoundOk);
        for (std::size_t i = 0; i < buffers_.size(); ++i) {
            ASSERT_EQ(device_.prepare(buffers_[i]), SoundOk);
            ASSERT_EQ(device_.addBuffer(buffers_[i]), SoundOk);
        }
    }

    // Waits for the next buffer in ring order, as the capture engine does.
    bool awaitBuffer(std::size_t index) {
        const auto end = Clock::now() + std::chrono::milliseconds(DeviceWaitMs);
        while (buffers_[index].bytesRecorded.load() < BufferLength) {
            if (Clock::now() >= end || device_.failure() != SoundOk) {
                return false;
            }
            event_.wait(DeviceWaitMs);
        }
        return true;
    }

    // Hands the buffers back in ring order as they come, until `player` has
    // ended and what it played has come through; returns what they held and,
    // in `returned`, when each came back.
    std::vector<std::int16_t> captureWhilePlaying(testing::ChildProcess& player,
                                                  std::vector<Clock::time_point>& returned) {
        std::vector<std::int16_t> captured;
        bool playerDone = false;
        Clock::time_point stopAt = Clock::now() + std::chrono::milliseconds(PlayerTimeoutMs);
        for (std::size_t current = 0; Clock::now() < stopAt; current = (current + 1) % BufferCount) {
            EXPECT_TRUE(awaitBuffer(current)) << "buffer " << current << " did not come back";
            EXPECT_TRUE(laterBuffersStillHeld(current)) << "buffers came back out of order";
            if (::testing::Test::HasFailure()) {
                break;
            }
            returned.push_back(Clock::now());
            const auto block = testing::samplesOf(buffers_[current].data, BufferLength);
            captured.insert(captured.end(), block.begin(), block.end());
            buffers_[current].bytesRecorded = 0;
            EXPECT_EQ(device_.addBuffer(buffers_[current]), SoundOk);
            if (!playerDone && player.waitFor(0).has_value()) {
                playerDone = true;
                stopAt = Clock::now() + 10 * BufferPeriod;  // what is still on its way
            }
        }
        EXPECT_TRUE(playerDone);
        return captured;
    }

    // No buffer after `index` may come back before it.
    bool laterBuffersStillHeld(std::size_t index) {
        for (std::size_t i = 1; i < buffers_.size(); ++i) {
            if (buffers_[(index + i) % buffers_.size()].isDone()) {
                return false;
            }
        }
        return true;
    }

    Event event_{Event::ResetMode::Auto};
    TestBuffers buffers_{BufferCount, BufferLength};
    WaveIn device_;
};

TEST_F(PulseCapture, DeviceCountsAndCapsSeeTheDefaultDevices) {
    EXPECT_TRUE(soundSystemInstalled());
    EXPECT_EQ(waveInDeviceCount(), 1u);
    EXPECT_EQ(waveOutDeviceCount(), 1u);
    WaveDeviceCaps caps;
    EXPECT_EQ(waveInDefaultCaps(&caps), SoundOk);
    EXPECT_NE(caps.name[0], '\0');
    EXPECT_EQ(waveOutDefaultCaps(), SoundOk);
}

TEST_F(PulseCapture, RecordsWhatTheMicrophoneHearsBitForBitInOrderAndOnTime) {
    const testing::TemporaryFolder folder;
    const std::string signalFile = folder.path() + "/signal.raw";
    const auto signal = testing::makeTestSignal(SignalSamples, Seed);
    ASSERT_TRUE(testing::writeRawSamples(signalFile, signal));
    ASSERT_EQ(device_.start(), SoundOk);

    testing::ChildProcess player(
        {"paplay", "--raw", "--format=s16le", "--rate=16000", "--channels=1", "-d", "mic", signalFile});
    ASSERT_GT(player.pid(), 0);

    std::vector<Clock::time_point> returned;
    const auto captured = captureWhilePlaying(player, returned);
    ASSERT_FALSE(HasFailure());
    EXPECT_TRUE(testing::findSamples(captured, signal).has_value()) << "the signal is not in the capture";
    EXPECT_EQ(device_.reset(), SoundOk);

    // The buffers come back at the rate the sound is recorded.
    ASSERT_GT(returned.size(), 2u * SignalSamples / BufferSamples / 2);
    const auto mean = (returned.back() - returned.front()) / static_cast<int>(returned.size() - 1);
    EXPECT_GT(mean, BufferPeriod * 3 / 4);
    EXPECT_LT(mean, BufferPeriod * 5 / 4);
}

TEST_F(PulseCapture, ResetGivesBackEveryBufferInRingOrderAndCaptureCanRestart) {
    constexpr auto AboutTwoBuffers = 100ms;
    ASSERT_EQ(device_.start(), SoundOk);
    std::this_thread::sleep_for(AboutTwoBuffers);
    ASSERT_EQ(device_.reset(), SoundOk);

    // Full buffers first, then at most one partly filled, then empty ones.
    std::uint32_t total = 0;
    std::uint32_t previous = BufferLength;
    for (std::size_t i = 0; i < BufferCount; ++i) {
        const std::uint32_t recorded = buffers_[i].bytesRecorded.load();
        EXPECT_TRUE(buffers_[i].isDone()) << i;
        EXPECT_FALSE(buffers_[i].isQueued()) << i;
        EXPECT_TRUE(previous == BufferLength || recorded == 0) << "buffer " << i << " after a partial one";
        EXPECT_EQ(device_.unprepare(buffers_[i]), SoundOk) << i;
        total += recorded;
        previous = recorded;
    }
    EXPECT_GT(total, 0u);

    // A pause restarts the device from buffer 0 with all buffers handed over again.
    ASSERT_EQ(device_.start(), SoundOk);
    for (std::size_t i = 0; i < BufferCount; ++i) {
        buffers_[i].bytesRecorded = 0;
        ASSERT_EQ(device_.prepare(buffers_[i]), SoundOk);
        ASSERT_EQ(device_.addBuffer(buffers_[i]), SoundOk);
    }
    EXPECT_TRUE(awaitBuffer(0));
    EXPECT_TRUE(awaitBuffer(1));
}

TEST_F(PulseCapture, ABufferResetWhileFillingKeepsTheCountRecordedSoFar) {
    constexpr std::uint32_t LongLength = SpeechBytesPerSecond;  // far longer than the wait
    constexpr auto PartOfIt = 200ms;
    ASSERT_EQ(device_.reset(), SoundOk);  // the short buffers back
    TestBuffers longBuffer(1, LongLength);
    ASSERT_EQ(device_.prepare(longBuffer[0]), SoundOk);
    ASSERT_EQ(device_.addBuffer(longBuffer[0]), SoundOk);
    ASSERT_EQ(device_.start(), SoundOk);
    std::this_thread::sleep_for(PartOfIt);
    EXPECT_FALSE(longBuffer[0].isDone());
    ASSERT_EQ(device_.reset(), SoundOk);
    EXPECT_TRUE(longBuffer[0].isDone());
    const std::uint32_t recorded = longBuffer[0].bytesRecorded.load();
    EXPECT_GT(recorded, 0u);
    EXPECT_LT(recorded, LongLength);
    EXPECT_EQ(recorded % SpeechBytesPerSample, 0u);
}

TEST_F(PulseCapture, AHeldBufferCannotBeUnprepared) {
    EXPECT_EQ(device_.unprepare(buffers_[0]), toResult(SoundError::StillPlaying));
    ASSERT_EQ(device_.start(), SoundOk);
    ASSERT_TRUE(awaitBuffer(0));
    EXPECT_EQ(device_.unprepare(buffers_[0]), SoundOk);
    EXPECT_EQ(device_.unprepare(buffers_[1]), toResult(SoundError::StillPlaying));
}

// A stereo microphone, on a server of its own at 16 kHz (so that nothing but
// the channels could be converted): the capture is the mean of the two
// channels sample for sample, on every server (PipeWire's own mix to mono
// is 3 dB louder).
class PulseStereoCapture : public PulseCapture {
protected:
    void SetUp() override {
        if (!testing::sharedServerConfigured()) {
            GTEST_SKIP() << "needs the private sound server; run through ctest";
        }
        ASSERT_TRUE(server_.start({"--channels", "2"}));
        server_.useInThisProcess();
        PulseCapture::SetUp();
    }

    testing::PrivatePulseServer server_;
};

TEST_F(PulseStereoCapture, RecordsTheMeanOfTheSourcesChannels) {
    const testing::TemporaryFolder folder;
    const std::string signalFile = folder.path() + "/stereo.raw";
    const auto left = testing::makeTestSignal(SignalSamples, Seed);
    const auto right = testing::makeTestSignal(SignalSamples, Seed + 1);
    std::vector<std::int16_t> stereo;
    std::vector<std::int16_t> mean;
    for (std::size_t n = 0; n < SignalSamples; ++n) {
        stereo.insert(stereo.end(), {left[n], right[n]});
        mean.push_back(static_cast<std::int16_t>((left[n] + right[n]) / 2));
    }
    ASSERT_TRUE(testing::writeRawSamples(signalFile, stereo));
    ASSERT_EQ(device_.start(), SoundOk);

    testing::ChildProcess player(
        {"paplay", "--raw", "--format=s16le", "--rate=16000", "--channels=2", "-d", "mic", signalFile});
    ASSERT_GT(player.pid(), 0);
    std::vector<Clock::time_point> returned;
    const auto captured = captureWhilePlaying(player, returned);
    ASSERT_FALSE(HasFailure());
    EXPECT_TRUE(testing::findSamples(captured, mean).has_value()) << "the capture is not the channels' mean";
}

}  // namespace
}  // namespace nativeaudio::platform
