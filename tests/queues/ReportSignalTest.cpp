/*
 * Tests the report signal that awaitReport waits on. SetUp prepares both queues and then drains
 * whatever that signalled, so each case starts with nothing pending. Table cases make one change
 * each and expect exactly one signal; other cases check that play time moves only by whole frames,
 * that an idle wait times out, that a wake from another thread ends a wait, and that limitTime
 * caps the recorded sample count.
 */
#include <gtest/gtest.h>

#include <chrono>
#include <functional>
#include <thread>

#include "support/ControllerTestView.h"
#include "support/CoreTestSupport.h"

// The signal the Java package's polling thread waits on: every change it reports
// signals once, a wake ends the wait, and a wait with nothing to report times out.

namespace nativeaudio {
namespace {

using testing::SimulatedControllerTest;
using testing::testSignal;

class ReportSignalTest : public SimulatedControllerTest {
protected:
    void SetUp() override {
        SimulatedControllerTest::SetUp();
        ASSERT_TRUE(inside(*controller).recordQueue().prepare(RecordBlockSamples));
        ASSERT_TRUE(inside(*controller).playQueue().prepare(PlaySlotSamples));
        // What the prepares signalled is no news to the cases.
        while (controller->awaitReport(0)) {
        }
    }
};

// name becomes the test's suffix, and change applies one reportable change through the test view.
struct SignalCase {
    const char* name;
    std::function<void(ControllerTestView&)> change;
};

class ReportSignalCases : public ReportSignalTest, public ::testing::WithParamInterface<SignalCase> {};

TEST_P(ReportSignalCases, EachChangeSignalsTheWaiterOnce) {
    ControllerTestView view = inside(*controller);
    GetParam().change(view);
    EXPECT_TRUE(controller->awaitReport(0)) << "the change was not signalled";
    // A second zero wait proves that the change signalled once and left nothing pending.
    EXPECT_FALSE(controller->awaitReport(0)) << "one change, one signal";
}

INSTANTIATE_TEST_SUITE_P(
    Table, ReportSignalCases,
    ::testing::Values(SignalCase{"RecordTime", [](ControllerTestView& v) { v.recordQueue().updateTime(1); }},
                      SignalCase{"PlayTime", [](ControllerTestView& v) { v.playQueue().updateTimeFromSamples(2400); }},
                      SignalCase{"RecordedBlock",
                                 [](ControllerTestView& v) {
                                     v.recordQueue().pushBlock(testSignal(RecordBlockSamples, 7).data());
                                 }},
                      SignalCase{"Error",
                                 [](ControllerTestView& v) {
                                     v.playQueue().setError("failed", {ErrorSource::File, 5});
                                 }},
                      SignalCase{"Stop", [](ControllerTestView& v) { v.recordQueue().finishOperation(); }},
                      SignalCase{"FreedPlaySlot", [](ControllerTestView& v) { v.operation().playRoomFreed(); }}),
    [](const ::testing::TestParamInfo<SignalCase>& test) { return std::string(test.param.name); });

// FrameSamples - 1 samples is no news; a full frame is.
TEST_F(ReportSignalTest, AStepWithinAFrameIsNoNewsAndTheNextFrameIs) {
    PlayQueue& queue = inside(*controller).playQueue();
    queue.updateTimeFromSamples(codec::FrameSamples - 1);
    EXPECT_FALSE(controller->awaitReport(0));
    queue.updateTimeFromSamples(codec::FrameSamples);
    EXPECT_TRUE(controller->awaitReport(0));
}

TEST_F(ReportSignalTest, AWaitWithoutNewsTimesOut) {
    const auto start = std::chrono::steady_clock::now();
    // 30 ms timeout; the check below allows 5 ms less than that.
    EXPECT_FALSE(controller->awaitReport(30));
    EXPECT_GE(std::chrono::steady_clock::now() - start, std::chrono::milliseconds(25));
}

TEST_F(ReportSignalTest, AWakeEndsAWaitAtOnce) {
    std::thread waker([this] {
        std::this_thread::sleep_for(std::chrono::milliseconds(20));
        controller->wakeReportWaiter();
    });
    // Bounded far beyond the wake: a lost wake fails the test rather than hanging it.
    EXPECT_TRUE(controller->awaitReport(10'000));
    waker.join();
}

// recordedSamples follows updateTime in whole record blocks until limitTime caps it: 2 blocks give
// 2 * RecordBlockSamples, and after the limit 5 blocks give the limit, 2 * RecordBlockSamples +
// 100.
TEST_F(ReportSignalTest, TheSamplesBehindTheTimeStopAtItsLimit) {
    RecordQueue& queue = inside(*controller).recordQueue();
    queue.updateTime(2);
    EXPECT_EQ(controller->recordedSamples(), 2 * RecordBlockSamples);
    queue.limitTime(2 * RecordBlockSamples + 100);
    queue.updateTime(5);
    EXPECT_EQ(controller->recordedSamples(), 2 * RecordBlockSamples + 100) << "counted beyond what the file kept";
}

}  // namespace
}  // namespace nativeaudio
