/*
 * Connects to the sound server on a loop thread of its own and waits, with a bound and an optional
 * cancel event, for the connection or for single server requests. connect() wraps connectOnce()
 * and turns failures into the system's error when the process has no file descriptors left. Every
 * touch of the context from another thread goes through Lock, which holds the loop lock. The
 * context's state callback sets ready_ or failedEvent_, and waitAny picks out the result by the
 * index of the event that woke. close() must run before the object goes, and the destructor calls
 * it.
 */
#include "platform/pulse/PulseConnection.h"

#include <fcntl.h>
#include <unistd.h>

#include <cerrno>

#include "platform/CallbackGuard.h"

namespace nativeaudio::platform::pulse {

namespace {

// Indices of the events a wait on the server looks at: what it waits for,
// the failure, and the caller's cancel event.
constexpr int ReadyWake = 0;
// Same index as ReadyWake: in await the operation's done event sits first in the list. Index 1,
// the failure or abort event, falls to each switch's default branch.
constexpr int DoneWake = 0;
constexpr int CancelWake = 2;

// A process out of file descriptors reaches no server, however it is: the
// failure's reason is then the system's (EMFILE or ENFILE), not the server's.
SoundResult unlessOutOfDescriptors(SoundResult result) noexcept {
    // Opening any file shows whether a descriptor is free right now; O_CLOEXEC keeps the probe
    // from leaking into a child started meanwhile.
    const int probe = ::open("/dev/null", O_RDONLY | O_CLOEXEC);
    if (probe >= 0) {
        ::close(probe);
        return result;
    }
    const int error = errno;
    // Any other open failure leaves the server's reason in place.
    return error == EMFILE || error == ENFILE ? systemErrorResult(error) : result;
}

}  // namespace

void OperationWait::onStreamSuccess(pa_stream* /*stream*/, int success, void* userdata) {
    auto* wait = static_cast<OperationWait*>(userdata);
    // The store comes before done is set, and its release pairs with the acquire in await, so a
    // waiter woken by done reads the final value.
    runCallback([wait, success] { wait->succeeded.store(success != 0, std::memory_order_release); });
    wait->done.set();
}

PulseConnection::Lock::Lock(const PulseConnection& connection) : connection_(connection) {
    // loop_ is mutable, so a const connection (as in connectFailure) can still take the lock.
    connection_.loop_.lock();
}

PulseConnection::Lock::~Lock() {
    connection_.loop_.unlock();
}

PulseConnection::PulseConnection(const PulseLibrary& library) noexcept : library_(library), loop_(library) {}

PulseConnection::~PulseConnection() {
    close();
}

pa_mainloop_api* PulseConnection::api() const noexcept {
    return loop_.api();
}

SoundResult PulseConnection::connect(Event* cancel) {
    // Cancelled and TimedOut say why the wait ended, whatever the descriptors; only other failures
    // are checked against descriptor exhaustion.
    switch (const SoundResult result = connectOnce(cancel)) {
    case SoundOk:
    case toResult(SoundError::Cancelled):
    case toResult(SoundError::TimedOut):
        return result;
    default:
        return unlessOutOfDescriptors(result);
    }
}

SoundResult PulseConnection::connectOnce(Event* cancel) {
    if (!ready_.isValid() || !failedEvent_.isValid()) {
        return toResult(SoundError::OutOfMemory);
    }
    if (!loop_.create()) {
        return toResult(SoundError::OutOfMemory);
    }
    // Set before the later steps, so close() destroys the loop even when the context or the thread
    // fails to start.
    created_ = true;
    context_ = library_.pa_context_new(api(), ClientName);
    if (context_ == nullptr) {
        return toResult(SoundError::OutOfMemory);
    }
    library_.pa_context_set_state_callback(context_, onContextState, this);
    if (!loop_.start()) {
        return toResult(SoundError::Unspecified);
    }
    // From here the loop thread runs, so the connect call below must hold the lock.
    running_ = true;
    {
        Lock lock(*this);
        if (library_.pa_context_connect(context_, nullptr, PA_CONTEXT_NOAUTOSPAWN, nullptr) < 0) {
            return toResult(SoundError::ServerUnreachable);
        }
    }
    switch (waitAny({&ready_, &failedEvent_, cancel}, ConnectTimeoutMs)) {
    case ReadyWake:
        connected_ = true;
        return SoundOk;
    case CancelWake:
        return toResult(SoundError::Cancelled);
    case WaitAnyTimedOut:
        return toResult(SoundError::TimedOut);
    // Index 1, failedEvent_, wakes here: the context reported FAILED or TERMINATED.
    default:
        return connectFailure();
    }
}

SoundResult PulseConnection::connectFailure() const {
    // pa_context_errno reads the context, which the loop thread may be touching.
    Lock lock(*this);
    // A server that serves all the clients it can accepts the socket and closes it at
    // once; without a server the socket is refused.
    return library_.pa_context_errno(context_) == PA_ERR_CONNECTIONTERMINATED ? toResult(SoundError::ServerRefused)
                                                                              : toResult(SoundError::ServerUnreachable);
}

void PulseConnection::close() noexcept {
    if (!created_) {
        return;
    }
    if (running_) {
        {
            // The listener and the state callback are cleared before the disconnect, so the
            // TERMINATED state caused by closing is never reported as a failure.
            Lock lock(*this);
            listener_ = nullptr;
            if (context_ != nullptr) {
                library_.pa_context_set_state_callback(context_, nullptr, nullptr);
                library_.pa_context_disconnect(context_);
            }
        }
        // The loop stops before the context is unreferenced, so the loop thread never touches a
        // freed context.
        loop_.stop();
        running_ = false;
        connected_ = false;
    }
    if (context_ != nullptr) {
        library_.pa_context_unref(context_);
        context_ = nullptr;
    }
    loop_.destroy();
    created_ = false;
}

SoundResult PulseConnection::await(pa_operation* operation, OperationWait& wait, Event& abort, std::uint32_t timeoutMs,
                                   Event* cancel) {
    if (operation == nullptr) {
        // A null operation means the request never started; a failed context makes that a lost
        // server.
        return hasFailed() ? toResult(SoundError::ServerLost) : toResult(SoundError::Unspecified);
    }
    const int outcome = waitAny({&wait.done, &abort, cancel}, timeoutMs);
    {
        Lock lock(*this);
        // An operation still running is cancelled under the lock, so its callback cannot fire
        // later into a wait object the caller has already dropped.
        if (library_.pa_operation_get_state(operation) == PA_OPERATION_RUNNING) {
            library_.pa_operation_cancel(operation);
        }
        library_.pa_operation_unref(operation);
    }
    switch (outcome) {
    case DoneWake:
        return wait.succeeded.load(std::memory_order_acquire) ? SoundOk : toResult(SoundError::Unspecified);
    case CancelWake:
        return toResult(SoundError::Cancelled);
    case WaitAnyTimedOut:
        return toResult(SoundError::TimedOut);
    default:
        return toResult(SoundError::ServerLost);
    }
}

void PulseConnection::setFailureListener(FailureListener* listener) noexcept {
    Lock lock(*this);
    listener_ = listener;
}

void PulseConnection::onContextState(pa_context* /*context*/, void* userdata) {
    runCallback([userdata] { static_cast<PulseConnection*>(userdata)->contextStateChanged(); });
}

void PulseConnection::contextStateChanged() {
    // Runs on the loop thread with the lock held; intermediate states such as connecting or
    // authorizing are ignored.
    switch (library_.pa_context_get_state(context_)) {
    case PA_CONTEXT_READY:
        ready_.set();
        break;
    case PA_CONTEXT_FAILED:
    case PA_CONTEXT_TERMINATED:
        // failed_ is stored before the event is set, so a thread woken by failedEvent_ already
        // sees hasFailed() true.
        failed_.store(true, std::memory_order_release);
        failedEvent_.set();
        if (listener_ != nullptr) {
            listener_->onConnectionFailed();
        }
        break;
    default:
        break;
    }
}

}  // namespace nativeaudio::platform::pulse
