#pragma once

#include <atomic>

#include "platform/Event.h"
#include "platform/Thread.h"

namespace nativeaudio {

// The engine or file worker that a thread of an operation has registered
// while it runs. Other threads reach it only through use(),
// and unregistering waits until no such call is in progress, so the owning
// thread can destroy the object right after set(nullptr).
template <typename T>
class Registered {
public:
    // Registers `object`, or with nullptr unregisters and waits for the calls
    // still running on the old one (they are short and never block for long).
    void set(T* object) noexcept {
        object_.store(object);
        if (object != nullptr) {
            return;
        }
        // The last call to leave signals usersLeft; a signal left over from an
        // earlier call only costs one more look at the count.
        while (users_.load() != 0) {
            if (usersLeft_.wait(platform::WaitForever) == platform::WaitResult::Failed) {
                platform::sleepMs(1);
            }
        }
    }

    // Calls action(object) if one is registered; false when none is.
    template <typename Action>
    bool use(Action&& action) noexcept {
        // Counting the call before reading the pointer (both sequentially
        // consistent) means an unregistering thread either sees the count or
        // this call sees the pointer cleared.
        users_.fetch_add(1);
        T* object = object_.load();
        if (object != nullptr) {
            action(*object);
        }
        if (users_.fetch_sub(1) == 1) {
            usersLeft_.set();
        }
        return object != nullptr;
    }

    bool isSet() const noexcept { return object_.load() != nullptr; }

private:
    std::atomic<T*> object_{nullptr};
    std::atomic<int> users_{0};
    platform::Event usersLeft_{platform::Event::ResetMode::Auto};
};

}  // namespace nativeaudio
