#include "platform/Thread.h"

#include <process.h>
#include <windows.h>

#include <atomic>

namespace nativeaudio::platform {

// Shared by the owner and the running thread, so a detached thread can
// outlive its Thread object. The thread's own handle is the end signal.
struct Thread::State {
    Caller caller = nullptr;
    ErasedFunction function = nullptr;
    void* argument = nullptr;
    HANDLE handle = nullptr;  // owned by the Thread object until join/detach
    std::atomic<bool> finished{false};
};

namespace {

// The thread's share of the state arrives as a heap-held shared_ptr, which
// the thread takes over and releases when it ends.
unsigned __stdcall runThread(void* start) {
    const std::unique_ptr<std::shared_ptr<Thread::State>> owned(static_cast<std::shared_ptr<Thread::State>*>(start));
    Thread::State& state = **owned;
    try {
        state.caller(state.function, state.argument);
    } catch (...) {
        // Nothing may escape into the host process; the thread just ends.
    }
    state.finished.store(true, std::memory_order_release);
    return 0;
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
        auto threadShare = std::make_unique<std::shared_ptr<State>>(state);
        // _beginthreadex rather than CreateThread: the C runtime sets up its
        // per-thread data for the new thread.
        const std::uintptr_t handle = ::_beginthreadex(nullptr, 0, &runThread, threadShare.get(), 0, nullptr);
        if (handle == 0) {
            return false;
        }
        threadShare.release();  // the thread owns it now
        state->handle = reinterpret_cast<HANDLE>(handle);
        state_ = std::move(state);
        return true;
    } catch (...) {
        return false;
    }
}

bool Thread::joinable() const noexcept {
    return state_ && state_->handle != nullptr;
}

bool Thread::hasFinished() const noexcept {
    return !state_ || state_->finished.load(std::memory_order_acquire);
}

void Thread::join() noexcept {
    if (joinable()) {
        ::WaitForSingleObject(state_->handle, INFINITE);
        ::CloseHandle(state_->handle);
        state_->handle = nullptr;
    }
    state_.reset();
}

bool Thread::joinFor(std::uint32_t timeoutMs) noexcept {
    if (!joinable()) {
        return true;
    }
    if (::WaitForSingleObject(state_->handle, timeoutMs) != WAIT_OBJECT_0) {
        return false;
    }
    join();
    return true;
}

void Thread::detach() noexcept {
    if (joinable()) {
        ::CloseHandle(state_->handle);
        state_->handle = nullptr;
    }
    state_.reset();
}

void sleepMs(std::uint32_t ms) noexcept {
    ::Sleep(ms);
}

}  // namespace nativeaudio::platform
