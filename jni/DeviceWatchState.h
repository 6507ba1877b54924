#pragma once
// The hand-over between the thread that tells a Java device watch of changes and
// the Java thread that waits for them.

#include <jni.h>

#include <atomic>
#include <chrono>
#include <condition_variable>
#include <cstdint>
#include <mutex>

namespace nativeaudio::jni {

// What awaitChangePast returns instead of a generation.
inline constexpr jlong WatchLost = -1;
inline constexpr jlong WatchClosed = -2;

class DeviceWatchState {
public:
    void countChange() {
        generation_.fetch_add(1, std::memory_order_release);
        wake();
    }

    void loseServer() {
        lost_.store(true, std::memory_order_release);
        wake();
    }

    void close() {
        closed_.store(true, std::memory_order_release);
        wake();
    }

    // Waits at most timeoutMs for the count to pass `seen`: the count then (or `seen`
    // after the time), WatchLost once the server went away, WatchClosed once closed.
    jlong awaitChangePast(jlong seen, jint timeoutMs) {
        {
            std::unique_lock lock(mutex_);
            changed_.wait_for(lock, std::chrono::milliseconds(timeoutMs), [&] {
                return closed_.load(std::memory_order_acquire) || lost_.load(std::memory_order_acquire) ||
                       generation_.load(std::memory_order_acquire) > seen;
            });
        }
        if (closed_.load(std::memory_order_acquire)) {
            return WatchClosed;
        }
        const std::int64_t generation = generation_.load(std::memory_order_acquire);
        if (generation > seen) {
            return generation;
        }
        return lost_.load(std::memory_order_acquire) ? WatchLost : seen;
    }

private:
    // The flag or count is written before the lock is taken, so that a waiter that
    // checked under the lock cannot miss the notification.
    void wake() {
        { std::lock_guard lock(mutex_); }
        changed_.notify_all();
    }

    std::atomic<std::int64_t> generation_{0};
    std::atomic<bool> lost_{false};
    std::atomic<bool> closed_{false};
    std::mutex mutex_;
    std::condition_variable changed_;
};

}  // namespace nativeaudio::jni
