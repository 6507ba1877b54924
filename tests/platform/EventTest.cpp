/*
 * Checks Event in its two reset modes. A manual-reset event stays signalled until reset, and an
 * auto-reset event is cleared by the wait that sees it. Repeated sets do not add up, and a timed
 * wait lasts its full time when nothing comes. waitAny waits on a list of events and returns the
 * index of the first signalled one, WaitAnyTimedOut or WaitAnyFailed. It clears only the
 * auto-reset event it returns.
 */
#include <gtest/gtest.h>

#include <chrono>

#include "platform/Event.h"

namespace nativeaudio::platform {
namespace {

using Mode = Event::ResetMode;
using std::chrono::milliseconds;
using std::chrono::steady_clock;

// A zero timeout tests the state without blocking, so these tests take no time.
constexpr std::uint32_t Poll = 0;

TEST(Event, StartsNonSignalledInEitherMode) {
    for (Mode mode : {Mode::Manual, Mode::Auto}) {
        Event event(mode);
        ASSERT_TRUE(event.isValid());
        EXPECT_EQ(event.wait(Poll), WaitResult::TimedOut);
    }
}

TEST(Event, ManualResetStaysSignalledUntilReset) {
    Event event(Mode::Manual);
    event.set();
    EXPECT_EQ(event.wait(Poll), WaitResult::Signalled);
    EXPECT_EQ(event.wait(Poll), WaitResult::Signalled);
    event.reset();
    EXPECT_EQ(event.wait(Poll), WaitResult::TimedOut);
}

TEST(Event, AutoResetWaitConsumesTheSignal) {
    Event event(Mode::Auto);
    event.set();
    EXPECT_EQ(event.wait(Poll), WaitResult::Signalled);
    EXPECT_EQ(event.wait(Poll), WaitResult::TimedOut);
}

TEST(Event, SignalsDoNotCount) {
    Event event(Mode::Auto);
    event.set();
    event.set();
    event.set();
    EXPECT_EQ(event.wait(Poll), WaitResult::Signalled);
    EXPECT_EQ(event.wait(Poll), WaitResult::TimedOut);
}

TEST(Event, ResetClearsAPendingSignalInEitherMode) {
    for (Mode mode : {Mode::Manual, Mode::Auto}) {
        Event event(mode);
        event.reset();  // harmless when not signalled
        event.set();
        event.reset();
        EXPECT_EQ(event.wait(Poll), WaitResult::TimedOut);
    }
}

// The wait must last at least its 60 ms. The 1000 ms upper bound only catches a wait that runs far
// too long, with room for a loaded machine.
TEST(Event, TimedWaitRunsItsFullTimeWhenNothingComes) {
    constexpr std::uint32_t TimeoutMs = 60;
    constexpr auto GenerousBound = milliseconds(1000);
    Event event(Mode::Auto);
    const auto start = steady_clock::now();
    EXPECT_EQ(event.wait(TimeoutMs), WaitResult::TimedOut);
    const auto waited = steady_clock::now() - start;
    EXPECT_GE(waited, milliseconds(TimeoutMs));
    EXPECT_LT(waited, GenerousBound);
}

TEST(Event, TimedWaitOnASignalledEventReturnsAtOnce) {
    constexpr std::uint32_t LongTimeoutMs = 10000;
    constexpr auto GenerousBound = milliseconds(1000);
    Event event(Mode::Manual);
    event.set();
    const auto start = steady_clock::now();
    EXPECT_EQ(event.wait(LongTimeoutMs), WaitResult::Signalled);
    EXPECT_LT(steady_clock::now() - start, GenerousBound);
}

struct WaitAnyCase {
    const char* name;
    bool setFirst;
    bool setSecond;
    int expected;
};

class WaitAnyTest : public ::testing::TestWithParam<WaitAnyCase> {};

// first is auto-reset and second manual, so both modes appear in the list. When both are set, the
// lower index wins.
TEST_P(WaitAnyTest, ReturnsTheFirstSignalledIndex) {
    const WaitAnyCase& c = GetParam();
    Event first(Mode::Auto);
    Event second(Mode::Manual);
    if (c.setFirst) {
        first.set();
    }
    if (c.setSecond) {
        second.set();
    }
    EXPECT_EQ(waitAny({&first, &second}, Poll), c.expected);
}

INSTANTIATE_TEST_SUITE_P(Event, WaitAnyTest,
                         ::testing::Values(WaitAnyCase{"none", false, false, WaitAnyTimedOut},
                                           WaitAnyCase{"first", true, false, 0}, WaitAnyCase{"second", false, true, 1},
                                           WaitAnyCase{"both", true, true, 0}),
                         [](const auto& test) { return std::string(test.param.name); });

// The first call returns 0 and clears automatic. The second finds only manual, which stays set
// after being returned.
TEST(Event, WaitAnyConsumesOnlyTheAutoResetEventItReturns) {
    Event automatic(Mode::Auto);
    Event manual(Mode::Manual);
    automatic.set();
    manual.set();
    EXPECT_EQ(waitAny({&automatic, &manual}, Poll), 0);
    EXPECT_EQ(waitAny({&automatic, &manual}, Poll), 1);   // the auto one was consumed
    EXPECT_EQ(manual.wait(Poll), WaitResult::Signalled);  // the manual one stays
}

TEST(Event, WaitAnySkipsNullEntriesAndRefusesAnEmptyList) {
    Event event(Mode::Manual);
    event.set();
    // A null entry keeps its place in the indexes: the 1 returned is the event's position in the
    // list. A list of nothing but null fails.
    EXPECT_EQ(waitAny({nullptr, &event}, Poll), 1);
    EXPECT_EQ(waitAny({nullptr}, Poll), WaitAnyFailed);
}

}  // namespace
}  // namespace nativeaudio::platform
