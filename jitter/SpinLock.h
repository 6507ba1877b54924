#pragma once
// A lock for the buffer's short critical sections (a frame copied in, counts read) that needs
// nothing from the C++ runtime library, so that the codec's static library, which carries the
// buffer, links with a C compiler alone. A waiter yields its time slice instead of sleeping:
// put and pull meet rarely and hold the lock for microseconds.

#include <atomic>
#include <thread>

namespace nativeaudio::jitter {

class SpinLock {
public:
    void lock() noexcept {
        while (held_.test_and_set(std::memory_order_acquire)) {
            std::this_thread::yield();
        }
    }
    void unlock() noexcept { held_.clear(std::memory_order_release); }

private:
    std::atomic_flag held_ = ATOMIC_FLAG_INIT;
};

}  // namespace nativeaudio::jitter
