/*
 * Tests WaveOut playback against the private sound server's default sink. Each test starts with
 * the device open and two 4800-byte buffers prepared by SetUp, then writes blocks of a seeded test
 * signal into them. awaitGiveBack polls unprepare until the device releases a buffer, then
 * prepares it again so the next block can be written into it. The first test also records the
 * sink's monitor with parecord and checks both the recording and the times at which buffers came
 * back; the others cover pause with restart, and reset.
 */
#include <gtest/gtest.h>

#include <signal.h>

#include <chrono>
#include <cstring>
#include <thread>
#include <vector>

#include "platform/WaveDevice.h"
#include "support/ChildProcess.h"
#include "support/PulseTestServer.h"
#include "support/TestBuffers.h"
#include "support/TestSignal.h"

// Playback to the default sink of the private server, whose speaker is a
// null sink that the test records.

namespace nativeaudio::platform {
namespace {

using Clock = std::chrono::steady_clock;
using namespace std::chrono_literals;
using testing::TestBuffers;

// At the recorder's 16000 Hz mono 16-bit format, 4800 bytes are 2400 samples, which is the 150 ms
// of BufferPeriod.
constexpr std::uint32_t BufferLength = 4800;  // 150 ms
constexpr std::uint32_t BufferSamples = BufferLength / SpeechBytesPerSample;
constexpr std::size_t BufferCount = 2;
constexpr auto BufferPeriod = 150ms;
// Block k counts as early only if it came back more than 60 ms before (k+1) × 150 ms.
constexpr auto ServerLatencyAllowance = 60ms;  // how much earlier than heard "played" may be
constexpr auto SpeakerLatency = 300ms;
constexpr std::uint32_t DeviceWaitMs = 1000;
constexpr std::uint32_t BoundMs = 5000;
constexpr std::uint32_t Seed = 99;
constexpr const char* Recordings = "source-outputs";

class PulsePlayback : public ::testing::Test {
protected:
    void SetUp() override {
        if (!testing::sharedServerConfigured()) {
            GTEST_SKIP() << "needs the private sound server; run through ctest";
        }
        // Runs before every test, so a failed open or prepare ends that test before its body runs.
        ASSERT_EQ(device_.open(SpeechFormat, event_), SoundOk);
        for (std::size_t i = 0; i < BufferCount; ++i) {
            ASSERT_EQ(device_.prepare(buffers_[i]), SoundOk);
        }
    }

    // Copies block `block` of the signal, starting at sample block × BufferSamples; for example,
    // block 5 reads samples 12000 to 14399, so the signal must hold that many.
    void fill(WaveBuffer& buffer, const std::vector<std::int16_t>& signal, std::size_t block) {
        std::memcpy(buffer.data, signal.data() + block * BufferSamples, BufferLength);
        buffer.bufferLength = BufferLength;
    }

    // Waits until the device gives `buffer` back (unprepare succeeds).
    bool awaitGiveBack(WaveBuffer& buffer, std::uint32_t timeoutMs = DeviceWaitMs) {
        const auto end = Clock::now() + std::chrono::milliseconds(timeoutMs);
        while (device_.unprepare(buffer) != SoundOk) {
            // A device failure also stops the wait, so a lost server fails at once rather than
            // after the whole timeout.
            if (Clock::now() >= end || device_.failure() != SoundOk) {
                return false;
            }
            event_.wait(DeviceWaitMs / 10);
            // The event is manual-reset; without this reset every later wait would return at once
            // and the loop would spin.
            event_.reset();
        }
        // Prepares again so the caller can write the buffer straight away.
        return device_.prepare(buffer) == SoundOk;
    }

    Event event_{Event::ResetMode::Manual};
    TestBuffers buffers_{BufferCount, BufferLength};
    WaveOut device_;
};

TEST_F(PulsePlayback, PlaysBitForBitWithoutGapsAndGivesBuffersBackWhenPlayed) {
    constexpr std::size_t Blocks = 6;
    const auto signal = testing::makeTestSignal(Blocks * BufferSamples, Seed);
    const testing::TemporaryFolder folder;
    const std::string recording = folder.path() + "/speaker.raw";
    const int before = testing::serverClientCount(Recordings);
    testing::ChildProcess recorder({"parecord", "--raw", "--format=s16le", "--rate=16000", "--channels=1",
                                    "--latency-msec=20", "-d", "spk.monitor", recording});
    // Writing begins only once the recorder is counted among the server's clients, so the start of
    // the signal is not lost before recording starts.
    ASSERT_TRUE(testing::waitForServerClients(Recordings, before + 1, BoundMs));

    const auto start = Clock::now();
    std::vector<Clock::duration> givenBack;
    for (std::size_t block = 0; block < Blocks; ++block) {
        // Block b goes into buffer b % 2, so from block 2 on, the buffer of block b − 2 must come
        // back first.
        WaveBuffer& buffer = buffers_[block % BufferCount];
        if (block >= BufferCount) {
            ASSERT_TRUE(awaitGiveBack(buffer)) << "block " << block - BufferCount << " never came back";
            givenBack.push_back(Clock::now() - start);
        }
        fill(buffer, signal, block);
        ASSERT_EQ(device_.write(buffer), SoundOk);
        EXPECT_EQ(device_.unprepare(buffer), toResult(SoundError::StillPlaying));
    }
    // A server that plays whole cycles keeps back the rest of the last one until drained.
    ASSERT_EQ(device_.drain(), SoundOk);
    // After the drain, blocks 4 and 5, which sit in buffers 0 and 1, are awaited, so givenBack
    // ends with six times in block order.
    for (std::size_t block = Blocks; block < Blocks + BufferCount; ++block) {
        ASSERT_TRUE(awaitGiveBack(buffers_[block % BufferCount]));
        givenBack.push_back(Clock::now() - start);
    }
    for (std::size_t block = 0; block < givenBack.size(); ++block) {
        // For example, block 2 coming back at 400 ms passes, since 400 + 60 ≥ 450.
        EXPECT_GE(givenBack[block] + ServerLatencyAllowance, BufferPeriod * static_cast<int>(block + 1))
            << "block " << block << " came back before it could have been played";
    }
    // The last block must be back within 6 × 150 ms plus one second, 1.9 s after the start.
    EXPECT_LT(givenBack.back(), BufferPeriod * static_cast<int>(Blocks) + 1s);

    // The speaker recording's own latency: a few of the server's cycles.
    std::this_thread::sleep_for(SpeakerLatency);
    // SIGINT lets parecord end the recording on its own; the wait is bounded by BoundMs.
    recorder.signal(SIGINT);
    ASSERT_TRUE(recorder.waitFor(BoundMs).has_value());
    const auto heard = testing::readRawSamples(recording);
    EXPECT_TRUE(testing::findSamples(heard, signal).has_value())
        << "the speaker did not hear the signal complete and without gaps";
}

TEST_F(PulsePlayback, PauseHoldsTheBuffersAndRestartPlaysThem) {
    constexpr auto PausedFor = 400ms;
    const auto signal = testing::makeTestSignal(BufferCount * BufferSamples, Seed);
    // Restart on a device that is not paused must still return SoundOk.
    EXPECT_EQ(device_.restart(), SoundOk);  // harmless when not paused
    ASSERT_EQ(device_.pause(), SoundOk);
    for (std::size_t i = 0; i < BufferCount; ++i) {
        fill(buffers_[i], signal, i);
        ASSERT_EQ(device_.write(buffers_[i]), SoundOk);
    }
    // The device is paused before any buffer is written, so after 400 ms, well over one block's
    // 150 ms, neither buffer may be done.
    std::this_thread::sleep_for(PausedFor);
    EXPECT_FALSE(buffers_[0].isDone());
    EXPECT_FALSE(buffers_[1].isDone());
    ASSERT_EQ(device_.restart(), SoundOk);
    ASSERT_EQ(device_.drain(), SoundOk);
    EXPECT_TRUE(awaitGiveBack(buffers_[0]));
    EXPECT_TRUE(awaitGiveBack(buffers_[1]));
}

TEST_F(PulsePlayback, ResetGivesBackUnplayedBuffersAtOnceAndPlayingGoesOn) {
    constexpr auto AtOnce = 100ms;
    const auto signal = testing::makeTestSignal(BufferCount * BufferSamples, Seed);
    for (std::size_t i = 0; i < BufferCount; ++i) {
        fill(buffers_[i], signal, i);
        ASSERT_EQ(device_.write(buffers_[i]), SoundOk);
    }
    const auto resetAt = Clock::now();
    ASSERT_EQ(device_.reset(), SoundOk);
    // Reset must be far quicker than the 150 ms it takes to play even one block.
    EXPECT_LT(Clock::now() - resetAt, AtOnce);
    for (std::size_t i = 0; i < BufferCount; ++i) {
        EXPECT_TRUE(buffers_[i].isDone()) << i;
        EXPECT_EQ(device_.unprepare(buffers_[i]), SoundOk) << i;
        ASSERT_EQ(device_.prepare(buffers_[i]), SoundOk);
    }

    // After a reset a new buffer plays in full and comes back when played.
    const auto writtenAt = Clock::now();
    ASSERT_EQ(device_.write(buffers_[0]), SoundOk);
    ASSERT_EQ(device_.drain(), SoundOk);
    ASSERT_TRUE(awaitGiveBack(buffers_[0]));
    // The buffer written after the reset may come back no sooner than its 150 ms of play, less the
    // server allowance.
    EXPECT_GE(Clock::now() - writtenAt + ServerLatencyAllowance, BufferPeriod);
}

}  // namespace
}  // namespace nativeaudio::platform
