#include <gtest/gtest.h>

#include <sys/time.h>
#include <unistd.h>

#include <atomic>
#include <chrono>
#include <mutex>
#include <optional>
#include <thread>

#include "platform/pulse/PulseLoop.h"

// The connection's event loop: while it leaves arriving data unread, timers
// still run on time, ending the deferral hands the data over at once, and
// data already waiting is never deferred.

namespace nativeaudio::platform::pulse {
namespace {

using namespace std::chrono_literals;

constexpr std::uint32_t LongDeferralMs = 5000;
constexpr std::uint32_t PromptMs = 1000;  // far below the deferral, far above scheduling delays
constexpr long TimerDelayUsec = 20000;

struct Fired {
    Event event{Event::ResetMode::Manual};
    std::atomic<int> count{0};

    void note() {
        count.fetch_add(1);
        event.set();
    }
};

void onTimer(pa_mainloop_api* api, pa_time_event* timer, const struct timeval*, void* userdata) {
    api->time_free(timer);
    static_cast<Fired*>(userdata)->note();
}

void onReadable(pa_mainloop_api* api, pa_io_event* io, int fd, pa_io_event_flags_t, void* userdata) {
    char byte = 0;
    EXPECT_EQ(::read(fd, &byte, 1), 1);
    api->io_free(io);
    static_cast<Fired*>(userdata)->note();
}

class PulseLoopTest : public ::testing::Test {
protected:
    void SetUp() override {
        const PulseLibrary* library = PulseLibrary::instance();
        if (library == nullptr) {
            GTEST_SKIP() << "libpulse is not installed";
        }
        loop.emplace(*library);
        ASSERT_TRUE(loop->create());
        ASSERT_TRUE(loop->start());
    }

    // A timer due `delayUsec` from now, set from this thread as any request is.
    void startTimer(long delayUsec, Fired& fired) {
        std::lock_guard lock(*loop);
        struct timeval due {};
        ::gettimeofday(&due, nullptr);
        due.tv_sec += (due.tv_usec + delayUsec) / 1000000;
        due.tv_usec = (due.tv_usec + delayUsec) % 1000000;
        loop->api()->time_new(loop->api(), &due, onTimer, &fired);
    }

    std::optional<PulseLoop> loop;
};

TEST_F(PulseLoopTest, TimersKeepTheirTimeWhileInputIsDeferred) {
    Fired fired;
    loop->deferInput(LongDeferralMs);
    startTimer(TimerDelayUsec, fired);
    EXPECT_EQ(fired.event.wait(PromptMs), WaitResult::Signalled);
}

TEST_F(PulseLoopTest, DeferredInputWaitsAndIsReadAtOnceWhenTheDeferralEnds) {
    int pipeEnds[2];
    ASSERT_EQ(::pipe(pipeEnds), 0);
    Fired fired;
    loop->deferInput(LongDeferralMs);
    {
        // A new event wakes the loop, which then waits deferring.
        std::lock_guard lock(*loop);
        loop->api()->io_new(loop->api(), pipeEnds[0], PA_IO_EVENT_INPUT, onReadable, &fired);
    }
    std::this_thread::sleep_for(50ms);
    ASSERT_EQ(::write(pipeEnds[1], "x", 1), 1);
    EXPECT_EQ(fired.event.wait(100), WaitResult::TimedOut) << "read during the deferral";
    loop->stopDeferring();
    EXPECT_EQ(fired.event.wait(PromptMs), WaitResult::Signalled);
    EXPECT_EQ(fired.count.load(), 1);
    loop->destroy();
    ::close(pipeEnds[0]);
    ::close(pipeEnds[1]);
}

// Input that is already there when a deferral begins is a backlog (the
// process was held up): it is read at once, so reading catches up.
TEST_F(PulseLoopTest, InputAlreadyWaitingIsReadDespiteADeferral) {
    int pipeEnds[2];
    ASSERT_EQ(::pipe(pipeEnds), 0);
    ASSERT_EQ(::write(pipeEnds[1], "x", 1), 1);
    Fired fired;
    loop->deferInput(LongDeferralMs);
    {
        std::lock_guard lock(*loop);
        loop->api()->io_new(loop->api(), pipeEnds[0], PA_IO_EVENT_INPUT, onReadable, &fired);
    }
    EXPECT_EQ(fired.event.wait(PromptMs), WaitResult::Signalled) << "a backlog waited for the deferral";
    loop->destroy();
    ::close(pipeEnds[0]);
    ::close(pipeEnds[1]);
}

TEST_F(PulseLoopTest, StopEndsADeferralAtOnce) {
    Fired never;
    loop->deferInput(LongDeferralMs);
    // A timer due long after the deferral wakes the loop, which then waits deferring.
    startTimer(2000L * LongDeferralMs, never);
    std::this_thread::sleep_for(50ms);
    const auto start = std::chrono::steady_clock::now();
    loop->destroy();
    EXPECT_LT(std::chrono::steady_clock::now() - start, std::chrono::milliseconds(PromptMs));
}

}  // namespace
}  // namespace nativeaudio::platform::pulse
