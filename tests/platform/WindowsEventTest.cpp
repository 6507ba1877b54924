/*
 * Checks Event and waitAny on the Windows kernel. The native handle must be the kernel event
 * itself, so setting it directly is seen by wait(); an auto-reset event clears after one satisfied
 * wait, while a manual one stays set. waitAny reports positions in the caller's list with null
 * entries skipped, and it refuses more events than the kernel can wait on at once.
 */
#include <gtest/gtest.h>
#include <windows.h>

#include <memory>
#include <vector>

#include "platform/Event.h"

namespace nativeaudio::platform {
namespace {

using Mode = Event::ResetMode;

// A device with CALLBACK_EVENT signals the kernel handle itself.
TEST(WindowsEvent, TheNativeHandleIsTheEventItself) {
    // The first zero wait sees the signal in both modes; the second tells them apart, because the
    // auto-reset event was consumed by the first.
    for (Mode mode : {Mode::Manual, Mode::Auto}) {
        Event event(mode);
        ASSERT_NE(event.nativeHandle(), nullptr);
        ASSERT_TRUE(::SetEvent(static_cast<HANDLE>(event.nativeHandle())));
        EXPECT_EQ(event.wait(0), WaitResult::Signalled);
        EXPECT_EQ(event.wait(0), mode == Mode::Manual ? WaitResult::Signalled : WaitResult::TimedOut);
    }
}

TEST(WindowsEvent, WaitAnyMapsTheKernelsIndexPastSkippedEntries) {
    Event first(Mode::Auto);
    Event second(Mode::Auto);
    second.set();
    // Index 3 is the position in the given list, though the kernel saw only two handles, so the
    // skipped nulls must be counted back in; the auto-reset event is consumed, hence the time-out
    // on the repeat.
    EXPECT_EQ(waitAny({nullptr, &first, nullptr, &second}, 0), 3);
    EXPECT_EQ(waitAny({nullptr, &first, nullptr, &second}, 0), WaitAnyTimedOut);
}

TEST(WindowsEvent, WaitAnyRefusesMoreEventsThanTheKernelWaitsFor) {
    std::vector<std::unique_ptr<Event>> events;
    std::vector<Event*> pointers;
    // The loop runs MAXIMUM_WAIT_OBJECTS + 1 times, one event more than a single kernel wait
    // accepts.
    for (int i = 0; i <= MAXIMUM_WAIT_OBJECTS; ++i) {
        events.push_back(std::make_unique<Event>(Mode::Manual));
        pointers.push_back(events.back().get());
    }
    pointers.back()->set();
    EXPECT_EQ(waitAny(pointers, 0), WaitAnyFailed);
    pointers.pop_back();
    pointers.back()->set();
    // With exactly MAXIMUM_WAIT_OBJECTS entries the call is accepted, and the set last entry is
    // reported at its index.
    EXPECT_EQ(waitAny(pointers, 0), MAXIMUM_WAIT_OBJECTS - 1);
}

}  // namespace
}  // namespace nativeaudio::platform
