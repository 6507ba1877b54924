#pragma once
// The hand-over between the thread that tells a Java device watch of changes and
// the Java thread that waits for them.

#include <jni.h>

#include <atomic>
#include <chrono>
#include <condition_variable>
#include <cstdint>
#include <deque>
#include <mutex>
#include <string>
#include <vector>

#include "platform/SoundDevices.h"

namespace nativeaudio::jni {

// What awaitChangePast returns instead of a generation.
inline constexpr jlong WatchLost = -1;
inline constexpr jlong WatchClosed = -2;

// Changes told in detail that wait for the Java thread; beyond these, the
// oldest are dropped and the taker is told the list changed.
inline constexpr std::size_t MaxWaitingChanges = 256;

class DeviceWatchState {
public:
    // Keeps what the change was for takeChanges, then counts it.
    void countChange(const platform::SoundDeviceEvent& event) {
        {
            std::lock_guard lock(changesMutex_);
            if (changes_.size() == MaxWaitingChanges) {
                changes_.pop_front();
                overflowed_ = true;
            }
            changes_.push_back(event);
        }
        generation_.fetch_add(1, std::memory_order_release);
        wake();
    }

    // The changes kept since the last take, oldest first; an Unknown one last
    // when some were dropped.
    std::vector<platform::SoundDeviceEvent> takeChanges() {
        std::lock_guard lock(changesMutex_);
        std::vector<platform::SoundDeviceEvent> taken(changes_.begin(), changes_.end());
        if (overflowed_) {
            taken.emplace_back(platform::SoundDeviceChange::ListChanged);
            overflowed_ = false;
        }
        changes_.clear();
        return taken;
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
    std::mutex changesMutex_;
    std::deque<platform::SoundDeviceEvent> changes_;
    bool overflowed_ = false;
};

}  // namespace nativeaudio::jni
