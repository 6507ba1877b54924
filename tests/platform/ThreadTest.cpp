/*
 * Checks the Thread wrapper: start runs a function with its argument, joinFor can time out and be
 * tried again, a second start is refused, an exception stays inside its thread, destruction joins,
 * detach lets the thread outlive its object, and a move hands the thread over. Each test shares a
 * Job with its thread, whose events let the test keep the thread running or learn when it has
 * finished.
 */
#include <gtest/gtest.h>

#include <atomic>
#include <chrono>
#include <stdexcept>

#include "platform/Event.h"
#include "platform/Thread.h"

namespace nativeaudio::platform {
namespace {

using std::chrono::milliseconds;
using std::chrono::steady_clock;

constexpr std::uint32_t BoundMs = 5000;  // nothing in these tests may take this long
constexpr std::uint32_t ShortMs = 50;

struct Job {
    // Manual reset, so one set releases the waiter even if it comes before the wait.
    Event release{Event::ResetMode::Manual};
    Event done{Event::ResetMode::Manual};
    std::atomic<int> runs{0};
};

void countRun(Job* job) {
    job->runs.fetch_add(1);
}

void waitForRelease(Job* job) {
    job->release.wait(BoundMs);
    job->runs.fetch_add(1);
}

// Sleeps first, so the thread is still running when the test's inner scope ends.
void signalWhenDone(Job* job) {
    sleepMs(ShortMs);
    job->runs.fetch_add(1);
    job->done.set();
}

void throwError(Job* job) {
    job->runs.fetch_add(1);
    throw std::runtime_error("escaped");
}

TEST(Thread, RunsTheFunctionWithItsArgument) {
    Job job;
    Thread thread;
    ASSERT_TRUE(thread.start(countRun, &job));
    EXPECT_TRUE(thread.joinFor(BoundMs));
    EXPECT_EQ(job.runs.load(), 1);
    EXPECT_TRUE(thread.hasFinished());
    EXPECT_FALSE(thread.joinable());
}

TEST(Thread, TheUntypedFormPassesItsArgumentToo) {
    Job job;
    Thread thread;
    ASSERT_TRUE(thread.start([](void* argument) { static_cast<Job*>(argument)->runs.fetch_add(1); }, &job));
    EXPECT_TRUE(thread.joinFor(BoundMs));
    EXPECT_EQ(job.runs.load(), 1);
}

TEST(Thread, JoinForGivesUpOnARunningThreadAndCanTryAgain) {
    Job job;
    Thread thread;
    ASSERT_TRUE(thread.start(waitForRelease, &job));
    // The thread is waiting for release, so a 50 ms join gives up and leaves it joinable.
    EXPECT_FALSE(thread.joinFor(ShortMs));
    EXPECT_TRUE(thread.joinable());
    EXPECT_FALSE(thread.hasFinished());
    job.release.set();
    EXPECT_TRUE(thread.joinFor(BoundMs));
    EXPECT_EQ(job.runs.load(), 1);
}

TEST(Thread, RefusesASecondStartWhileItHoldsAThread) {
    Job job;
    Thread thread;
    ASSERT_TRUE(thread.start(waitForRelease, &job));
    // The second start is refused while the first thread runs; runs ends at 1 because countRun
    // never ran.
    EXPECT_FALSE(thread.start(countRun, &job));
    job.release.set();
    thread.join();
    EXPECT_EQ(job.runs.load(), 1);
}

TEST(Thread, AnEscapingExceptionEndsOnlyTheThread) {
    Job job;
    Thread thread;
    ASSERT_TRUE(thread.start(throwError, &job));
    EXPECT_TRUE(thread.joinFor(BoundMs));
    EXPECT_EQ(job.runs.load(), 1);
}

TEST(Thread, DestructionWaitsForTheThreadToEnd) {
    Job job;
    {
        Thread thread;
        ASSERT_TRUE(thread.start(signalWhenDone, &job));
    }
    // runs is already 1 right after the scope, so the destructor waited out the 50 ms sleep.
    EXPECT_EQ(job.runs.load(), 1);
}

TEST(Thread, ADetachedThreadRunsOnToItsEnd) {
    Job job;
    {
        Thread thread;
        ASSERT_TRUE(thread.start(signalWhenDone, &job));
        thread.detach();
        EXPECT_FALSE(thread.joinable());
    }
    // job outlives the inner scope, so the detached thread can still set done.
    EXPECT_EQ(job.done.wait(BoundMs), WaitResult::Signalled);
}

TEST(Thread, MovingHandsOverTheRunningThread) {
    Job job;
    Thread first;
    ASSERT_TRUE(first.start(waitForRelease, &job));
    Thread second(std::move(first));
    EXPECT_FALSE(first.joinable());
    EXPECT_TRUE(second.joinable());
    job.release.set();
    EXPECT_TRUE(second.joinFor(BoundMs));
}

TEST(Thread, SleepPausesAtLeastTheGivenTime) {
    const auto start = steady_clock::now();
    sleepMs(ShortMs);
    EXPECT_GE(steady_clock::now() - start, milliseconds(ShortMs));
}

}  // namespace
}  // namespace nativeaudio::platform
