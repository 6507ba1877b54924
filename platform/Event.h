#pragma once

#include <cstdint>
#include <initializer_list>
#include <memory>
#include <span>

namespace nativeaudio::platform {

// Time-out value meaning "no limit" for every wait of this layer.
inline constexpr std::uint32_t WaitForever = 0xFFFFFFFFu;

enum class WaitResult {
    Signalled,  // the event was (or became) signalled within the time-out
    TimedOut,   // the event stayed non-signalled for the whole time-out
    Failed,     // the event could not be created (out of memory); callers that
                // only test for TimedOut treat this like Signalled and never hang
};

// A signal between threads that is either set or not.
//
// Created non-signalled. A manual-reset event stays signalled until reset();
// an auto-reset event is consumed by the wait that sees it, so one set()
// releases exactly one waiter. Signals do not count: setting an event that is
// already signalled changes nothing. set() is cheap and may be called from any
// thread, including a sound-server thread.
//
// Every successful wait also orders memory: what the setter wrote before set()
// is visible to the waiter after a Signalled result. A waiter released by
// set() may destroy the event at once.
class Event {
public:
    enum class ResetMode { Manual, Auto };

    explicit Event(ResetMode mode) noexcept;
    ~Event();

    Event(const Event&) = delete;
    Event& operator=(const Event&) = delete;

    // False when the event could not be created (out of memory). Such an
    // event ignores set()/reset() and every wait on it returns Failed.
    bool isValid() const noexcept;

    ResetMode mode() const noexcept;

    void set() noexcept;
    void reset() noexcept;

    // Waits up to timeoutMs (0 = poll, WaitForever = no limit).
    WaitResult wait(std::uint32_t timeoutMs) noexcept;

#ifdef _WIN32
    // The kernel event's HANDLE, for devices that signal it themselves
    // (CALLBACK_EVENT); null when the event could not be created.
    void* nativeHandle() const noexcept;
#endif

    struct State;  // system-specific; defined by the implementation

private:
    friend int waitAny(std::span<Event* const> events, std::uint32_t timeoutMs) noexcept;
    std::unique_ptr<State> state_;
};

// Waits until at least one of the events is signalled and returns the index
// of the first signalled one (an auto-reset event found signalled is
// consumed; the others are left alone). Returns -1 on time-out, and -2 when an
// event is invalid or the list is empty. Null entries are skipped.
int waitAny(std::span<Event* const> events, std::uint32_t timeoutMs) noexcept;
int waitAny(std::initializer_list<Event*> events, std::uint32_t timeoutMs) noexcept;

inline constexpr int WaitAnyTimedOut = -1;
inline constexpr int WaitAnyFailed = -2;

}  // namespace nativeaudio::platform
