/*
 * Tests Event across threads. Waiters starts a fixed number of threads that each block once on one
 * event and count their own release. The tests set the event, pause, and then read that count.
 * Auto reset must let one waiter through per set, and manual reset must let all of them through.
 * waitAny must report the index of an event that another thread set. Two auto events passed back
 * and forth check that plain data written before a set is seen after a signalled wait.
 */
#include <gtest/gtest.h>

#include <atomic>
#include <thread>
#include <vector>

#include "platform/Event.h"
#include "platform/Thread.h"

namespace nativeaudio::platform {
namespace {

using Mode = Event::ResetMode;

constexpr std::uint32_t WaiterTimeoutMs = 5000;  // a waiter never hangs the test
constexpr std::uint32_t SettleMs = 100;          // lets released waiters finish counting
constexpr int WaiterCount = 4;

// Starts waiters that each wait once on `event` and count their release.
class Waiters {
public:
    // Each thread captures `this` and `event` by reference, so the event must be declared before
    // the Waiters object; the joins in the destructor then end every thread while both are still
    // alive.
    explicit Waiters(Event& event) {
        for (int i = 0; i < WaiterCount; ++i) {
            threads_.emplace_back([this, &event] {
                // A timed-out wait counts nothing, so a waiter that is never released ends after
                // WaiterTimeoutMs, and the count shows the miss.
                if (event.wait(WaiterTimeoutMs) == WaitResult::Signalled) {
                    released_.fetch_add(1);
                }
            });
        }
    }
    ~Waiters() {
        for (auto& thread : threads_) {
            thread.join();
        }
    }
    int released() const { return released_.load(); }

private:
    std::atomic<int> released_{0};
    std::vector<std::thread> threads_;
};

TEST(EventThreads, AutoResetReleasesOneWaiterPerSet) {
    Event event(Mode::Auto);
    Waiters waiters(event);
    sleepMs(SettleMs);  // all of them waiting
    // With four waiters, each auto-reset set should raise the count by exactly one (1, 2, 3, 4); a
    // count above `expected` means a single set let more than one waiter through.
    for (int expected = 1; expected <= WaiterCount; ++expected) {
        event.set();
        sleepMs(SettleMs);
        EXPECT_EQ(waiters.released(), expected);
    }
}

TEST(EventThreads, ManualResetReleasesEveryWaiter) {
    Event event(Mode::Manual);
    Waiters waiters(event);
    sleepMs(SettleMs);
    event.set();
    sleepMs(SettleMs);
    EXPECT_EQ(waiters.released(), WaiterCount);
}

TEST(EventThreads, WaitAnyWakesOnAnEventSetByAnotherThread) {
    Event start(Mode::Manual);
    Event stop(Mode::Manual);
    std::thread stopper([&] {
        sleepMs(SettleMs);
        stop.set();
    });
    // Index 1 is `stop`, the second in the list; `start` is never set, so a result of 0 or a
    // timeout fails.
    EXPECT_EQ(waitAny({&start, &stop}, WaiterTimeoutMs), 1);
    stopper.join();
}

TEST(EventThreads, ASignalledWaitSeesWhatTheSetterWroteBefore) {
    constexpr int Rounds = 200;
    Event ready(Mode::Auto);
    Event taken(Mode::Auto);
    int shared = 0;  // plain data handed over by the events alone
    std::thread producer([&] {
        for (int i = 1; i <= Rounds; ++i) {
            shared = i;
            ready.set();
            // Waiting for `taken` before writing the next value keeps the producer from changing
            // `shared` while the consumer reads it.
            if (taken.wait(WaiterTimeoutMs) != WaitResult::Signalled) {
                return;
            }
        }
    });
    for (int i = 1; i <= Rounds; ++i) {
        ASSERT_EQ(ready.wait(WaiterTimeoutMs), WaitResult::Signalled);
        ASSERT_EQ(shared, i);
        taken.set();
    }
    producer.join();
}

}  // namespace
}  // namespace nativeaudio::platform
