#include "platform/Thread.h"

#include <atomic>
#include <chrono>
#include <thread>

#include "platform/Event.h"

namespace nativeaudio::platform {

// Shared by the owner and the running thread, so a detached thread can
// outlive its Thread object.
struct Thread::State {
    Caller caller = nullptr;
    ErasedFunction function = nullptr;
    void* argument = nullptr;
    std::thread thread;
    std::atomic<bool> finished{false};
    Event ended{Event::ResetMode::Manual};
};

namespace {

constexpr std::uint32_t FinishedPollMs = 1;

// Takes the state by value: the thread shares its ownership.
void runThread(std::shared_ptr<Thread::State> state) {  // NOLINT(performance-unnecessary-value-param)
    try {
        state->caller(state->function, state->argument);
    } catch (...) {
        // Nothing may escape into the host process; the thread just ends.
    }
    state->finished.store(true, std::memory_order_release);
    state->ended.set();
}

// Waits for the end signal; falls back to polling the flag when the event
// could not be created.
bool waitForEnd(Thread::State& state, std::uint32_t timeoutMs) {
    const WaitResult result = state.ended.wait(timeoutMs);
    if (result != WaitResult::Failed) {
        return result == WaitResult::Signalled;
    }
    const auto end = std::chrono::steady_clock::now() + std::chrono::milliseconds(timeoutMs);
    while (!state.finished.load(std::memory_order_acquire)) {
        if (timeoutMs != WaitForever && std::chrono::steady_clock::now() >= end) {
            return false;
        }
        sleepMs(FinishedPollMs);
    }
    return true;
}

}  // namespace

bool Thread::startErased(Caller caller, ErasedFunction function, void* argument) noexcept {
    if (joinable() || function == nullptr) {
        return false;
    }
    try {
        auto state = std::make_shared<State>();
        state->caller = caller;
        state->function = function;
        state->argument = argument;
        state->thread = std::thread(runThread, state);
        state_ = std::move(state);
        return true;
    } catch (...) {
        return false;
    }
}

bool Thread::joinable() const noexcept {
    return state_ && state_->thread.joinable();
}

bool Thread::hasFinished() const noexcept {
    return !state_ || state_->finished.load(std::memory_order_acquire);
}

void Thread::join() noexcept {
    if (joinable()) {
        try {
            state_->thread.join();
        } catch (...) {
        }
    }
    state_.reset();
}

bool Thread::joinFor(std::uint32_t timeoutMs) noexcept {
    if (!joinable()) {
        return true;
    }
    if (!waitForEnd(*state_, timeoutMs)) {
        return false;
    }
    join();
    return true;
}

void Thread::detach() noexcept {
    if (joinable()) {
        try {
            state_->thread.detach();
        } catch (...) {
        }
    }
    state_.reset();
}

void sleepMs(std::uint32_t ms) noexcept {
    std::this_thread::sleep_for(std::chrono::milliseconds(ms));
}

}  // namespace nativeaudio::platform
