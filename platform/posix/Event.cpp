#include "platform/Event.h"

#include <algorithm>
#include <chrono>
#include <condition_variable>
#include <mutex>
#include <vector>

// An event is a flag under a mutex. A single wait sleeps on the event's own
// condition variable; waitAny registers a waiter with every event it watches,
// and set() wakes the registered waiters as well. set() notifies while it
// holds the lock, so a waiter released by it may destroy the event at once.

namespace nativeaudio::platform {

namespace {

using Clock = std::chrono::steady_clock;

// One waitAny call, woken by any of its events.
struct Waiter {
    std::mutex mutex;
    std::condition_variable wake;
    bool woken = false;
};

}  // namespace

struct Event::State {
    ResetMode mode = ResetMode::Manual;
    std::mutex mutex;
    std::condition_variable changed;
    bool signalled = false;
    std::vector<Waiter*> waiters;  // waitAny calls watching this event

    // Reports a signal and consumes it when auto-reset (lock held).
    bool takeSignal() {
        if (!signalled) {
            return false;
        }
        if (mode == ResetMode::Auto) {
            signalled = false;
        }
        return true;
    }
};

namespace {

class Deadline {
public:
    explicit Deadline(std::uint32_t timeoutMs)
        : forever_(timeoutMs == WaitForever), end_(Clock::now() + std::chrono::milliseconds(timeoutMs)) {}

    // Waits on `condition` until `ready` holds or the time is up.
    template <typename Predicate>
    bool wait(std::condition_variable& condition, std::unique_lock<std::mutex>& lock, Predicate ready) const {
        if (forever_) {
            condition.wait(lock, ready);
            return true;
        }
        return condition.wait_until(lock, end_, ready);
    }

private:
    bool forever_;
    Clock::time_point end_;
};

// Index of the first signalled event, consuming it if auto-reset; -1 if none.
int takeFirstSignal(std::span<Event::State* const> states) {
    for (std::size_t i = 0; i < states.size(); ++i) {
        if (states[i] == nullptr) {
            continue;
        }
        std::lock_guard lock(states[i]->mutex);
        if (states[i]->takeSignal()) {
            return static_cast<int>(i);
        }
    }
    return WaitAnyTimedOut;
}

void registerWaiter(std::span<Event::State* const> states, Waiter& waiter) {
    for (Event::State* state : states) {
        if (state != nullptr) {
            std::lock_guard lock(state->mutex);
            state->waiters.push_back(&waiter);
        }
    }
}

void unregisterWaiter(std::span<Event::State* const> states, Waiter& waiter) {
    for (Event::State* state : states) {
        if (state != nullptr) {
            std::lock_guard lock(state->mutex);
            state->waiters.erase(std::remove(state->waiters.begin(), state->waiters.end(), &waiter),
                                 state->waiters.end());
        }
    }
}

int waitForAnyState(std::span<Event::State* const> states, std::uint32_t timeoutMs) {
    if (const int index = takeFirstSignal(states); index != WaitAnyTimedOut || timeoutMs == 0) {
        return index;
    }
    const Deadline deadline(timeoutMs);
    Waiter waiter;
    registerWaiter(states, waiter);
    int index = WaitAnyTimedOut;
    for (;;) {
        index = takeFirstSignal(states);
        if (index != WaitAnyTimedOut) {
            break;
        }
        std::unique_lock lock(waiter.mutex);
        if (!deadline.wait(waiter.wake, lock, [&] { return waiter.woken; })) {
            lock.unlock();
            index = takeFirstSignal(states);  // a signal that came with the time-out
            break;
        }
        waiter.woken = false;
    }
    unregisterWaiter(states, waiter);
    return index;
}

}  // namespace

Event::Event(ResetMode mode) noexcept {
    try {
        state_ = std::make_unique<State>();
        state_->mode = mode;
    } catch (...) {
        state_.reset();
    }
}

Event::~Event() = default;

bool Event::isValid() const noexcept {
    return state_ != nullptr;
}

Event::ResetMode Event::mode() const noexcept {
    return state_ ? state_->mode : ResetMode::Manual;
}

void Event::set() noexcept {
    if (!state_) {
        return;
    }
    std::lock_guard lock(state_->mutex);
    state_->signalled = true;
    state_->changed.notify_all();
    for (Waiter* waiter : state_->waiters) {
        std::lock_guard waiterLock(waiter->mutex);
        waiter->woken = true;
        waiter->wake.notify_one();
    }
}

void Event::reset() noexcept {
    if (!state_) {
        return;
    }
    std::lock_guard lock(state_->mutex);
    state_->signalled = false;
}

WaitResult Event::wait(std::uint32_t timeoutMs) noexcept {
    if (!state_) {
        return WaitResult::Failed;
    }
    try {
        std::unique_lock lock(state_->mutex);
        const Deadline deadline(timeoutMs);
        if (!deadline.wait(state_->changed, lock, [&] { return state_->signalled; })) {
            return WaitResult::TimedOut;
        }
        state_->takeSignal();
        return WaitResult::Signalled;
    } catch (...) {
        return WaitResult::Failed;
    }
}

int waitAny(std::span<Event* const> events, std::uint32_t timeoutMs) noexcept {
    try {
        std::vector<Event::State*> states;
        states.reserve(events.size());
        for (Event* event : events) {
            if (event != nullptr && !event->state_) {
                return WaitAnyFailed;
            }
            states.push_back(event != nullptr ? event->state_.get() : nullptr);
        }
        if (std::all_of(states.begin(), states.end(), [](Event::State* s) { return s == nullptr; })) {
            return WaitAnyFailed;
        }
        return waitForAnyState(states, timeoutMs);
    } catch (...) {
        return WaitAnyFailed;
    }
}

int waitAny(std::initializer_list<Event*> events, std::uint32_t timeoutMs) noexcept {
    return waitAny(std::span<Event* const>(events.begin(), events.size()), timeoutMs);
}

}  // namespace nativeaudio::platform
