#pragma once

#include <atomic>
#include <cstdint>

#include "platform/Event.h"
#include "platform/pulse/PulseLibrary.h"
#include "platform/pulse/PulseLoop.h"
#include "platform/pulse/PulseSettings.h"
#include "platform/SoundError.h"

namespace nativeaudio::platform::pulse {

// Completion of one server request, filled in by its callback.
struct OperationWait {
    Event done{Event::ResetMode::Manual};
    std::atomic<bool> succeeded{false};

    static void onStreamSuccess(pa_stream* stream, int success, void* userdata);
};

// A connection to the sound server: its own event-loop thread and context.
// Callbacks run on that thread with the loop lock held; every other access
// to libpulse objects takes the lock (Lock).
class PulseConnection {
public:
    // Told on the loop thread, lock held, when the connection fails.
    class FailureListener {
    public:
        virtual void onConnectionFailed() = 0;

    protected:
        ~FailureListener() = default;
    };

    class Lock {
    public:
        explicit Lock(const PulseConnection& connection);
        ~Lock();
        Lock(const Lock&) = delete;
        Lock& operator=(const Lock&) = delete;

    private:
        const PulseConnection& connection_;
    };

    explicit PulseConnection(const PulseLibrary& library) noexcept;
    ~PulseConnection();
    PulseConnection(const PulseConnection&) = delete;
    PulseConnection& operator=(const PulseConnection&) = delete;

    // Connects to the user's server (no autospawn) within ConnectTimeoutMs:
    // 0, ServerUnreachable, ServerRefused (a server with all the clients it
    // serves), TimedOut or OutOfMemory; Cancelled as soon as `cancel` (when
    // given) is signalled. A process out of file descriptors gets the
    // system's error (systemErrorResult) instead.
    SoundResult connect(Event* cancel = nullptr);
    bool isConnected() const noexcept { return connected_; }

    // Stops the loop thread and drops the connection; no callback runs after.
    void close() noexcept;

    // Waits, without the lock, for an operation started under the lock;
    // gives up when `abort` is signalled (ServerLost), when `cancel` (when
    // given) is signalled (Cancelled) or the time runs out (TimedOut). The
    // callback never runs after this returns.
    SoundResult await(pa_operation* operation, OperationWait& wait, Event& abort,
                      std::uint32_t timeoutMs = OperationTimeoutMs, Event* cancel = nullptr);

    void setFailureListener(FailureListener* listener) noexcept;

    bool hasFailed() const noexcept { return failed_.load(std::memory_order_acquire); }
    Event& failedEvent() noexcept { return failedEvent_; }

    const PulseLibrary& library() const noexcept { return library_; }
    pa_context* context() const noexcept { return context_; }
    pa_mainloop_api* api() const noexcept;

    // Leave arriving data unread for a while / read it at once again
    // (see PulseLoop).
    void deferInput(std::uint32_t ms) noexcept { loop_.deferInput(ms); }
    void stopDeferring() noexcept { loop_.stopDeferring(); }
    // Sets `event` once the loop lets go of the lock (loop thread, lock held).
    void setAfterDispatch(Event& event) noexcept { loop_.setAfterDispatch(event); }

private:
    SoundResult connectOnce(Event* cancel);
    // ServerRefused or ServerUnreachable for a connection that failed.
    SoundResult connectFailure() const;
    static void onContextState(pa_context* context, void* userdata);
    void contextStateChanged();

    const PulseLibrary& library_;
    mutable PulseLoop loop_;
    bool created_ = false;
    pa_context* context_ = nullptr;
    bool running_ = false;
    bool connected_ = false;
    FailureListener* listener_ = nullptr;
    Event ready_{Event::ResetMode::Manual};
    Event failedEvent_{Event::ResetMode::Manual};
    std::atomic<bool> failed_{false};
};

}  // namespace nativeaudio::platform::pulse
