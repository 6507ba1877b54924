#include <gtest/gtest.h>

#include <chrono>
#include <functional>
#include <memory>
#include <random>
#include <string>
#include <thread>
#include <vector>

#include "support/CoreTestSupport.h"
#include "support/TestSignal.h"
#include "support/ControllerTestView.h"

// Many start/stop cycles of each operation on the simulated devices, stopped
// at random moments: during the start-up, while data flows, near the end of a
// stream. Every cycle must report its stop once and leave no thread behind.

namespace nativeaudio {
namespace {

using testing::testSignal;

constexpr int Cycles = 1000;
// The simulated devices run twenty times faster than real time, so a few
// milliseconds span the start-up, many blocks and the end of a stream.
constexpr std::uint32_t DeviceStepMs = 40;
// Stops come within this many microseconds of the start.
constexpr int MaxStopDelayUs = 6000;
// Every this many cycles a buffer recording runs through its whole start-up wait.
constexpr int FullStartUpEvery = 200;
constexpr unsigned Seed = 20240;

class StartStopCyclesTest : public testing::SimulatedControllerTest {
protected:
    void SetUp() override {
        SimulatedControllerTest::SetUp();
        threadsBefore = testing::processThreadCount();
        sound->pushCaptureSamples(testSignal(16000 * 60, 9));
        clock = std::make_unique<testing::FastDeviceClock>(*sound, DeviceStepMs);
    }
    void TearDown() override {
        clock.reset();
        EXPECT_EQ(testing::processThreadCount(), threadsBefore) << "a thread was left behind";
        SimulatedControllerTest::TearDown();
    }

    void pauseRandomly() { std::this_thread::sleep_for(std::chrono::microseconds(delay(random))); }

    // Runs `cycles` cycles of start, `during`, stop; checks the stop report.
    void cycle(const std::function<bool()>& start, const std::function<void(int)>& during, bool playback) {
        for (int i = 0; i < Cycles; ++i) {
            ASSERT_TRUE(start()) << "cycle " << i;
            during(i);
            ASSERT_TRUE(controller->stopAll());
            ASSERT_FALSE(inside(*controller).operation().isRecording() || inside(*controller).operation().isPlaying() ||
                         inside(*controller).operation().isStartPending());
            const auto stopped = playback ? takePlayStopped() : takeRecordStopped();
            ASSERT_TRUE(stopped.has_value()) << "cycle " << i;
            ASSERT_EQ(playback ? takePlayStopped() : takeRecordStopped(), std::nullopt);
            ASSERT_EQ(takeError(), std::nullopt) << "cycle " << i;
        }
    }

    std::mt19937 random{Seed};
    std::uniform_int_distribution<int> delay{0, MaxStopDelayUs};
    platform::testing::TemporaryFolder scratch;
    const std::string& folder = scratch.path();
    std::size_t threadsBefore = 0;
    std::unique_ptr<testing::FastDeviceClock> clock;
};

TEST_F(StartStopCyclesTest, RecordToBuffer) {
    std::vector<std::uint8_t> frames(RecordBlockBytes);
    cycle([&] { return controller->startRecordBuffer(); },
          [&](int i) {
              // Most cycles skip the start-up wait as a file thread would
              // (one in four stops inside it); a few wait it out.
              if (i % FullStartUpEvery == 0) {
                  std::this_thread::sleep_for(std::chrono::milliseconds(RecordStartupWaitMs + 20));
              } else if (i % 4 != 0) {
                  inside(*controller).operation().recordFileReady();
              }
              pauseRandomly();
              controller->popRecordBytes(frames.data());
          },
          false);
}

TEST_F(StartStopCyclesTest, RecordToFile) {
    const std::string path = folder + "/cycle.enc";
    cycle([&] { return controller->startRecordFile(path.c_str()); }, [&](int) { pauseRandomly(); }, false);
}

TEST_F(StartStopCyclesTest, PlayFromBuffer) {
    // Pieces of one frame: enough to fill the queue and pace, cheap to decode.
    const auto frames = testing::encodeWithFreshCodec(testSignal(4 * codec::FrameSamples, 10));
    const auto frameBytes = static_cast<std::int32_t>(codec::FrameBytes);
    std::uniform_int_distribution<int> pieces{0, 16};
    cycle([&] { return controller->startPlayBuffer(); },
          [&](int) {
              testing::eventually([&] { return inside(*controller).operation().isPlaying(); });
              const int count = pieces(random);
              for (int p = 0; p < count; ++p) {
                  controller->pushPlayBytes(&frames[static_cast<std::size_t>(p % 4) * codec::FrameBytes], frameBytes,
                                            p + 1 == count);
              }
              pauseRandomly();
          },
          true);
}

TEST_F(StartStopCyclesTest, PlayFromFile) {
    const std::string path = folder + "/cycle.enc";
    // Short enough that some cycles reach the end of the stream before the stop.
    testing::writeBytes(path, testing::encodeWithFreshCodec(testSignal(PlaySlotSamples / 2, 11)));
    cycle([&] { return controller->startPlayFile(path.c_str()); }, [&](int) { pauseRandomly(); }, true);
}

}  // namespace
}  // namespace nativeaudio
