/*
 * Checks the queue of device changes kept for the Java side. countChange queues changes in order,
 * takeChanges hands them out once and empties the queue, and awaitChangePast returns the change
 * count once it passes the one given. A full queue drops its oldest entries and ends with one
 * ListChanged marker.
 */
#include "jni/DeviceWatchState.h"

#include <gtest/gtest.h>

#include <string>
#include <thread>
#include <vector>

namespace nativeaudio::jni {
namespace {

using platform::SoundDeviceChange;
using platform::SoundDeviceChangeKind;
using platform::SoundDeviceEvent;

// Numbered ids let the tests tell which changes survived and in what order.
SoundDeviceEvent added(int number) {
    return {SoundDeviceChangeKind::Added, "sink" + std::to_string(number), false};
}

TEST(DeviceWatchState, GivesTheChangesInTheirOrderOnceEachAndCountsThem) {
    DeviceWatchState state;
    state.countChange(added(1));
    state.countChange({SoundDeviceChangeKind::Removed, "source", true});
    // A bare ListChanged carries no device and comes out with kind Unknown.
    state.countChange(SoundDeviceChange::ListChanged);
    EXPECT_EQ(state.awaitChangePast(0, 0), 3);
    const std::vector<SoundDeviceEvent> taken = state.takeChanges();
    ASSERT_EQ(taken.size(), 3u);
    EXPECT_EQ(taken[0].kind, SoundDeviceChangeKind::Added);
    EXPECT_EQ(taken[0].id, "sink1");
    EXPECT_FALSE(taken[0].capture);
    EXPECT_EQ(taken[1].kind, SoundDeviceChangeKind::Removed);
    EXPECT_EQ(taken[1].id, "source");
    EXPECT_TRUE(taken[1].capture);
    EXPECT_EQ(taken[2].kind, SoundDeviceChangeKind::Unknown);
    EXPECT_TRUE(state.takeChanges().empty());
}

// A taker that falls behind loses the oldest changes, and is told the lists changed.
TEST(DeviceWatchState, KeepsTheNewestChangesAndEndsWithAnUnknownOneWhenTooManyWait) {
    DeviceWatchState state;
    // Ten more than fit, so sink0 to sink9 are dropped: sink10 is kept first, sink(count-1) last,
    // and the marker brings the total to MaxWaitingChanges plus one.
    const int count = static_cast<int>(MaxWaitingChanges) + 10;
    for (int i = 0; i < count; ++i) {
        state.countChange(added(i));
    }
    const std::vector<SoundDeviceEvent> taken = state.takeChanges();
    ASSERT_EQ(taken.size(), MaxWaitingChanges + 1);
    EXPECT_EQ(taken.front().id, "sink10");
    EXPECT_EQ(taken[MaxWaitingChanges - 1].id, "sink" + std::to_string(count - 1));
    EXPECT_EQ(taken.back().kind, SoundDeviceChangeKind::Unknown);
    EXPECT_EQ(taken.back().change, SoundDeviceChange::ListChanged);
    state.countChange(added(0));
    EXPECT_EQ(state.takeChanges().size(), 1u) << "the loss is told once";
}

TEST(DeviceWatchState, AChangeToldOnAnotherThreadWakesTheWaiter) {
    DeviceWatchState state;
    // The teller may finish before or after the wait begins. Either way the wait must see count 1
    // within its bound.
    std::thread teller([&] { state.countChange(added(1)); });
    EXPECT_EQ(state.awaitChangePast(0, 10'000), 1);
    teller.join();
    EXPECT_EQ(state.takeChanges().size(), 1u);
}

}  // namespace
}  // namespace nativeaudio::jni
