#pragma once

#include <atomic>

#include "platform/Event.h"
#include "platform/Thread.h"

namespace nativeaudio {

// A flag that one caller at a time holds, for the few short sections that two
// threads must not run together (a transfer against the release of its
// buffers, two Java threads on one queue, two control calls). Holders never
// wait for anything unbounded inside, so waiting for the flag is bounded too.
class BusyFlag {
public:
    bool tryAcquire() noexcept { return busy_.exchange(Held, std::memory_order_acquire) == Free; }

    void acquire() noexcept {
        // Every release signals `released`; a waiter that loses the flag to
        // another caller waits for the next release.
        while (!tryAcquire()) {
            if (released_.wait(platform::WaitForever) == platform::WaitResult::Failed) {
                platform::sleepMs(1);
            }
        }
    }

    void release() noexcept {
        busy_.store(Free, std::memory_order_release);
        released_.set();
    }

private:
    static constexpr int Free = 0;
    static constexpr int Held = 1;
    std::atomic<int> busy_{Free};
    platform::Event released_{platform::Event::ResetMode::Auto};
};

// Holds a BusyFlag for the life of the scope.
class BusyScope {
public:
    explicit BusyScope(BusyFlag& flag) noexcept : flag_(flag) { flag_.acquire(); }
    ~BusyScope() { flag_.release(); }
    BusyScope(const BusyScope&) = delete;
    BusyScope& operator=(const BusyScope&) = delete;

private:
    BusyFlag& flag_;
};

}  // namespace nativeaudio
