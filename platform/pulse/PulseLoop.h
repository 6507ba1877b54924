#pragma once

#include <atomic>
#include <cstdint>
#include <mutex>

#include "platform/Event.h"
#include "platform/pulse/PulseLibrary.h"
#include "platform/Thread.h"

struct pollfd;

namespace nativeaudio::platform::pulse {

// The event loop of one server connection, on a thread of its own. It holds
// its lock while it dispatches and drops it while it waits, as libpulse's
// threaded loop does; in addition it can leave arriving data unread for a
// while (deferInput), so that a capture stream that needs its sound only
// block by block is not woken for every packet the server sends: a server
// whose source runs at a few milliseconds of latency would otherwise wake
// the process hundreds of times a second. Timers keep their times.
class PulseLoop {
public:
    explicit PulseLoop(const PulseLibrary& library) noexcept;
    ~PulseLoop();
    PulseLoop(const PulseLoop&) = delete;
    PulseLoop& operator=(const PulseLoop&) = delete;

    // Creates the loop; false when out of memory.
    bool create() noexcept;
    // Starts the thread; false when it could not be created.
    bool start() noexcept;
    // Ends the thread (call without the lock); no callback runs after this.
    void stop() noexcept;
    // Stops and frees the loop; everything made on it must be gone.
    void destroy() noexcept;

    void lock() noexcept { mutex_.lock(); }
    void unlock() noexcept { mutex_.unlock(); }

    pa_mainloop_api* api() const noexcept;

    // Leaves arriving data unread for `ms` milliseconds from now (any thread).
    void deferInput(std::uint32_t ms) noexcept;
    // Reads arriving data at once again, ending a deferral in progress (any
    // thread). A request made from another thread ends a deferral too.
    void stopDeferring() noexcept;

    // Sets `event` as soon as the loop has let go of its lock (loop thread,
    // lock held), so that the thread it wakes does not find the lock taken.
    void setAfterDispatch(Event& event) noexcept;

private:
    static void run(PulseLoop* loop);
    static int pollFunction(pollfd* fds, unsigned long count, int timeoutMs, void* userdata);
    int poll(pollfd* fds, unsigned long count, int timeoutMs);
    static bool inputWaiting(pollfd* fds, unsigned long count) noexcept;
    // Unlocks and sets the event left by setAfterDispatch, if any.
    void unlockAndSignal() noexcept;

    const PulseLibrary& library_;
    pa_mainloop* mainloop_ = nullptr;
    std::recursive_mutex mutex_;
    std::atomic<std::int64_t> deferUntilNs_{0};  // steady clock; 0: no deferral
    Event* setAfterDispatch_ = nullptr;          // guarded by the lock
    Thread thread_;
};

}  // namespace nativeaudio::platform::pulse
