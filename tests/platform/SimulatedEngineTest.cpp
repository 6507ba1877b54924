/*
 * Drives the simulated sound backend through WaveIn and WaveOut from a separate Thread, in the way
 * the engines do. The fixture creates a SimulatedSound and keeps it installed for the lifetime of
 * each test through ScopedSoundBackend. CaptureLoop and PlaybackLoop each own their device, event
 * and buffers, and run entirely on the device thread. The test thread feeds samples, starts the
 * real-time clock, loses a device or sets stop, then joins the thread and checks the results.
 */
#include <gtest/gtest.h>

#include <atomic>
#include <chrono>
#include <cstring>
#include <memory>
#include <vector>

#include "platform/SimulatedSound.h"
#include "platform/Thread.h"
#include "platform/WaveDevice.h"
#include "support/TestBuffers.h"
#include "support/TestSignal.h"

// The simulated devices used the way the engines use them: a device thread
// that waits on the device event while the test thread drives the sound.

namespace nativeaudio::platform {
namespace {

using testing::makeTestSignal;
using testing::TestBuffers;

constexpr std::uint32_t CaptureLength = 1440;
constexpr std::uint32_t CaptureSamples = CaptureLength / SpeechBytesPerSample;
constexpr std::size_t CaptureBufferCount = 4;
constexpr std::uint32_t PlaybackLength = 4800;
constexpr std::uint32_t PlaybackSamples = PlaybackLength / SpeechBytesPerSample;
constexpr std::size_t PlaybackBufferCount = 2;
constexpr std::uint32_t DeviceWaitMs = 200;  // the engine's bound on one device wait
constexpr std::uint32_t BoundMs = 5000;      // nothing here may take this long
constexpr std::uint32_t TickMs = 5;
constexpr std::uint32_t Seed = 11;

// A capture loop in the manner of the capture engine: four buffers in ring
// order, each full one copied out and handed back at once.
struct CaptureLoop {
    // captured and failure are written on the device thread and read by the test only after the
    // join; blocks is atomic because the test polls it while the thread runs.
    WaveIn device;
    Event deviceEvent{Event::ResetMode::Auto};
    Event stop{Event::ResetMode::Manual};
    TestBuffers buffers{CaptureBufferCount, CaptureLength};
    std::vector<std::int16_t> captured;
    std::atomic<std::size_t> blocks{0};
    std::atomic<SoundResult> failure{SoundOk};

    static void run(CaptureLoop* loop) { loop->capture(); }

    void capture() {
        if (device.open(SpeechFormat, deviceEvent) != SoundOk) {
            return;
        }
        for (std::size_t i = 0; i < buffers.size(); ++i) {
            device.prepare(buffers[i]);
            device.addBuffer(buffers[i]);
        }
        device.start();
        std::size_t current = 0;
        // The loop ends only when waitAny returns 0, the index of stop; a device signal or any
        // other result runs another pass.
        while (waitAny({&stop, &deviceEvent}, DeviceWaitMs) != 0) {
            // Failure is checked first, so a lost device ends the loop and its error is kept for
            // the test.
            if (const SoundResult failed = device.failure(); failed != SoundOk) {
                failure = failed;
                break;
            }
            // A single wake may cover several full buffers, so all of them are emptied in ring
            // order, with current cycling 0 to 3.
            while (buffers[current].bytesRecorded.load() == CaptureLength) {
                const auto* samples = reinterpret_cast<const std::int16_t*>(buffers[current].data);
                captured.insert(captured.end(), samples, samples + CaptureSamples);
                // Cleared before the buffer is queued again, so the check above sees it as not
                // full until the device refills it.
                buffers[current].bytesRecorded = 0;
                device.addBuffer(buffers[current]);
                current = (current + 1) % buffers.size();
                blocks.fetch_add(1);
            }
        }
        // Reset and close run on every path after a successful open, which is why the test can
        // expect the input to be closed after the join.
        device.reset();
        device.close();
    }
};

// A playback loop in the manner of the playback engine: two buffers, each
// refilled from the signal as soon as the device gives it back.
struct PlaybackLoop {
    WaveOut device;
    Event deviceEvent{Event::ResetMode::Manual};
    TestBuffers buffers{PlaybackBufferCount, PlaybackLength};
    std::vector<std::int16_t> signal;
    std::atomic<bool> finished{false};

    static void run(PlaybackLoop* loop) { loop->play(); }

    // Copies one buffer's worth of samples from position next and advances next; returns false
    // once the signal is used up. In the test the signal is exactly six buffers long, so every
    // copy stays inside it.
    bool writeNext(WaveBuffer& buffer, std::size_t& next) {
        if (next >= signal.size()) {
            return false;
        }
        std::memcpy(buffer.data, signal.data() + next, PlaybackLength);
        next += PlaybackSamples;
        return device.write(buffer) == SoundOk;
    }

    void play() {
        if (device.open(SpeechFormat, deviceEvent) != SoundOk) {
            return;
        }
        std::size_t next = 0;
        for (std::size_t i = 0; i < buffers.size(); ++i) {
            device.prepare(buffers[i]);
            writeNext(buffers[i], next);
        }
        // The five-second bound ends the thread even if the device never gives a buffer back.
        const auto end = std::chrono::steady_clock::now() + std::chrono::milliseconds(BoundMs);
        while (std::chrono::steady_clock::now() < end) {
            deviceEvent.wait(DeviceWaitMs);
            deviceEvent.reset();
            // held stays false only when every buffer has been given back and nothing is left to
            // write. For example, after blocks 4 and 5 return, both writeNext calls return false,
            // and the loop breaks.
            bool held = false;
            for (std::size_t i = 0; i < buffers.size(); ++i) {
                if (device.unprepare(buffers[i]) == SoundOk) {
                    device.prepare(buffers[i]);
                    held = writeNext(buffers[i], next) || held;
                } else {
                    held = true;
                }
            }
            if (!held) {
                break;
            }
        }
        device.close();
        finished = true;
    }
};

class SimulatedEngine : public ::testing::Test {
protected:
    // Stops the clock that the tests started, before the fixture's members are destroyed.
    void TearDown() override { sound_->stopRealTimeClock(); }

    std::shared_ptr<SimulatedSound> sound_ = std::make_shared<SimulatedSound>();
    // Declared after sound_, so it is built after it and destroyed before it, and the backend
    // stays installed only while sound_ exists.
    ScopedSoundBackend useSimulated_{sound_};
};

TEST_F(SimulatedEngine, ACaptureThreadReceivesTheMicrophoneSignalInOrder) {
    constexpr std::size_t Blocks = 12;
    const auto signal = makeTestSignal(Blocks * CaptureSamples, Seed);
    sound_->pushCaptureSamples(signal);
    CaptureLoop loop;
    Thread thread;
    ASSERT_TRUE(thread.start(CaptureLoop::run, &loop));
    // The clock starts only once the capture device has started.
    ASSERT_TRUE(sound_->waitUntil([&] { return sound_->isStarted(); }, BoundMs));
    sound_->startRealTimeClock(TickMs);
    EXPECT_TRUE(sound_->waitUntil([&] { return loop.blocks.load() >= Blocks; }, BoundMs));
    loop.stop.set();
    ASSERT_TRUE(thread.joinFor(BoundMs));
    // More blocks than the signal holds may have been captured, so only the first signal.size()
    // samples are compared.
    ASSERT_GE(loop.captured.size(), signal.size());
    EXPECT_TRUE(std::equal(signal.begin(), signal.end(), loop.captured.begin()));
    EXPECT_FALSE(sound_->isOpen(WaveDirection::Input));
}

TEST_F(SimulatedEngine, ALostDeviceWakesTheWaitingCaptureThread) {
    CaptureLoop loop;
    Thread thread;
    ASSERT_TRUE(thread.start(CaptureLoop::run, &loop));
    // All four buffers being queued shows that the thread has entered its wait loop before the
    // device is lost.
    ASSERT_TRUE(sound_->waitUntil([&] { return sound_->queuedBuffers(WaveDirection::Input) == 4; }, BoundMs));
    sound_->loseDevice(WaveDirection::Input);
    ASSERT_TRUE(thread.joinFor(BoundMs));
    EXPECT_EQ(loop.failure.load(), toResult(SoundError::ServerLost));
}

TEST_F(SimulatedEngine, APlaybackThreadIsHeardCompletelyAndInOrder) {
    constexpr std::size_t Blocks = 6;
    PlaybackLoop loop;
    loop.signal = makeTestSignal(Blocks * PlaybackSamples, Seed);
    Thread thread;
    ASSERT_TRUE(thread.start(PlaybackLoop::run, &loop));
    sound_->startRealTimeClock(TickMs);
    ASSERT_TRUE(thread.joinFor(BoundMs));
    EXPECT_TRUE(loop.finished.load());
    // Equality requires every sample, in order, with nothing extra played.
    EXPECT_EQ(sound_->playedSamples(), loop.signal);
}

}  // namespace
}  // namespace nativeaudio::platform
