/*
 * Wraps a Win32 event in Event, whose heap-held State owns the handle and closes it when
 * destroyed. If creation fails, the Event has no State: set and reset do nothing, wait reports
 * Failed, and waitAny fails any call that includes it.
 */
#include "platform/Event.h"

#include <windows.h>

#include <array>

// Each event is a kernel event object. waitAny hands the handles to
// WaitForMultipleObjects, which reports the lowest signalled index and
// consumes only that event when it is auto-reset.

namespace nativeaudio::platform {

struct Event::State {
    ResetMode mode = ResetMode::Manual;
    HANDLE handle = nullptr;

    ~State() {
        if (handle != nullptr) {
            ::CloseHandle(handle);
        }
    }
};

// WaitForever is passed straight to the kernel as a timeout, so it must equal INFINITE.
static_assert(WaitForever == INFINITE);

Event::Event(ResetMode mode) noexcept {
    // A manual event stays signalled until reset. Either kind starts unsignalled.
    const HANDLE handle = ::CreateEventW(nullptr, mode == ResetMode::Manual ? TRUE : FALSE, FALSE, nullptr);
    if (handle == nullptr) {
        return;
    }
    // If allocating State throws, the handle is closed here and the Event is left invalid, which
    // keeps the constructor noexcept.
    try {
        state_ = std::make_unique<State>();
        state_->mode = mode;
        state_->handle = handle;
    } catch (...) {
        ::CloseHandle(handle);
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
    if (state_) {
        ::SetEvent(state_->handle);
    }
}

void Event::reset() noexcept {
    if (state_) {
        ::ResetEvent(state_->handle);
    }
}

WaitResult Event::wait(std::uint32_t timeoutMs) noexcept {
    if (!state_) {
        return WaitResult::Failed;
    }
    switch (::WaitForSingleObject(state_->handle, timeoutMs)) {
    case WAIT_OBJECT_0:
        return WaitResult::Signalled;
    case WAIT_TIMEOUT:
        return WaitResult::TimedOut;
    // Any other return, such as WAIT_FAILED, reports Failed.
    default:
        return WaitResult::Failed;
    }
}

void* Event::nativeHandle() const noexcept {
    return state_ ? state_->handle : nullptr;
}

int waitAny(std::span<Event* const> events, std::uint32_t timeoutMs) noexcept {
    // Null entries are skipped, so the kernel's index is mapped back to ours.
    std::array<HANDLE, MAXIMUM_WAIT_OBJECTS> handles{};
    std::array<int, MAXIMUM_WAIT_OBJECTS> indices{};
    DWORD count = 0;
    for (std::size_t i = 0; i < events.size(); ++i) {
        const Event* event = events[i];
        if (event == nullptr) {
            continue;
        }
        // An invalid event, or more non-null events than MAXIMUM_WAIT_OBJECTS, fails the whole
        // wait before anything is waited on.
        if (!event->state_ || count == MAXIMUM_WAIT_OBJECTS) {
            return WaitAnyFailed;
        }
        handles[count] = event->state_->handle;
        indices[count] = static_cast<int>(i);
        ++count;
    }
    // An empty span, or one holding only nulls, leaves nothing to wait on.
    if (count == 0) {
        return WaitAnyFailed;
    }
    const DWORD result = ::WaitForMultipleObjects(count, handles.data(), FALSE, timeoutMs);
    // Example: events {a, null, c} give handles {a, c} and indices {0, 2}; a signal on c returns
    // WAIT_OBJECT_0 + 1, which maps to 2.
    if (result >= WAIT_OBJECT_0 && result < WAIT_OBJECT_0 + count) {
        return indices[result - WAIT_OBJECT_0];
    }
    return result == WAIT_TIMEOUT ? WaitAnyTimedOut : WaitAnyFailed;
}

int waitAny(std::initializer_list<Event*> events, std::uint32_t timeoutMs) noexcept {
    return waitAny(std::span<Event* const>(events.begin(), events.size()), timeoutMs);
}

}  // namespace nativeaudio::platform
