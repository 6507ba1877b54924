#pragma once

#include <cstdint>
#include <memory>

namespace nativeaudio::platform {

// A thread that runs one function with one argument.
//
// start() reports a failure to start instead of throwing. An exception that
// escapes the thread function is caught at the thread's top and ends the
// thread quietly; it never reaches the host process.
//
// Destruction joins a thread that is still running, so the owner must have
// told it to stop first (the usual order: signal stop, joinFor(), then let the
// object go). Call detach() to give up a thread that did not end in time; the
// detached thread keeps running on its own and cleans up after itself.
class Thread {
public:
    using Function = void (*)(void* argument);

    Thread() noexcept;
    ~Thread();

    Thread(const Thread&) = delete;
    Thread& operator=(const Thread&) = delete;
    Thread(Thread&& other) noexcept;
    Thread& operator=(Thread&& other) noexcept;  // joins a running thread first

    // Starts function(argument) on a new thread. False when the system could
    // not create the thread, or when this object already holds one.
    bool start(Function function, void* argument) noexcept {
        return startErased(&callErased<void>, reinterpret_cast<ErasedFunction>(function), argument);
    }

    // Typed form: start(&captureThread, &controller).
    template <typename T>
    bool start(void (*function)(T*), T* argument) noexcept {
        return startErased(&callErased<T>, reinterpret_cast<ErasedFunction>(function),
                           const_cast<void*>(static_cast<const void*>(argument)));
    }

    // True between a successful start() and join()/detach().
    bool joinable() const noexcept;

    // True once the thread function has returned (or was never started).
    bool hasFinished() const noexcept;

    // Waits without limit for the thread to end. Harmless without a thread.
    void join() noexcept;

    // Waits at most timeoutMs; joins and returns true if the thread ended in
    // time, returns false (thread still running, still joinable) otherwise.
    bool joinFor(std::uint32_t timeoutMs) noexcept;

    void detach() noexcept;

    struct State;  // shared with the running thread; defined by the implementation

    // The thread function with its type erased, and how to call it again.
    using ErasedFunction = void (*)();
    using Caller = void (*)(ErasedFunction function, void* argument);

private:
    template <typename T>
    static void callErased(ErasedFunction function, void* argument) {
        reinterpret_cast<void (*)(T*)>(function)(static_cast<T*>(argument));
    }

    bool startErased(Caller caller, ErasedFunction function, void* argument) noexcept;

    std::shared_ptr<State> state_;
};

// Pauses the calling thread for about ms milliseconds.
void sleepMs(std::uint32_t ms) noexcept;

}  // namespace nativeaudio::platform
