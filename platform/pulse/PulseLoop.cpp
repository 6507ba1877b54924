#include "platform/pulse/PulseLoop.h"

#include <poll.h>
#include <pthread.h>
#include <signal.h>

#include <algorithm>
#include <chrono>
#include <utility>

namespace nativeaudio::platform::pulse {

namespace {

std::int64_t nowNs() noexcept {
    return std::chrono::duration_cast<std::chrono::nanoseconds>(std::chrono::steady_clock::now().time_since_epoch())
        .count();
}

constexpr std::int64_t NsPerMs = 1000000;

}  // namespace

PulseLoop::PulseLoop(const PulseLibrary& library) noexcept : library_(library) {}

PulseLoop::~PulseLoop() {
    destroy();
}

void PulseLoop::destroy() noexcept {
    stop();
    if (mainloop_ != nullptr) {
        library_.pa_mainloop_free(mainloop_);
        mainloop_ = nullptr;
    }
}

bool PulseLoop::create() noexcept {
    mainloop_ = library_.pa_mainloop_new();
    if (mainloop_ == nullptr) {
        return false;
    }
    library_.pa_mainloop_set_poll_func(mainloop_, pollFunction, this);
    return true;
}

bool PulseLoop::start() noexcept {
    return thread_.start(&PulseLoop::run, this);
}

void PulseLoop::stop() noexcept {
    if (!thread_.joinable()) {
        return;
    }
    {
        std::lock_guard lock(mutex_);
        library_.pa_mainloop_quit(mainloop_, 0);
    }
    stopDeferring();
    thread_.join();
}

pa_mainloop_api* PulseLoop::api() const noexcept {
    return library_.pa_mainloop_get_api(mainloop_);
}

void PulseLoop::deferInput(std::uint32_t ms) noexcept {
    deferUntilNs_.store(nowNs() + static_cast<std::int64_t>(ms) * NsPerMs, std::memory_order_release);
}

void PulseLoop::stopDeferring() noexcept {
    if (deferUntilNs_.exchange(0, std::memory_order_acq_rel) != 0 && mainloop_ != nullptr) {
        library_.pa_mainloop_wakeup(mainloop_);
    }
}

void PulseLoop::setAfterDispatch(Event& event) noexcept {
    if (setAfterDispatch_ != nullptr && setAfterDispatch_ != &event) {
        setAfterDispatch_->set();
    }
    setAfterDispatch_ = &event;
}

void PulseLoop::unlockAndSignal() noexcept {
    Event* const event = std::exchange(setAfterDispatch_, nullptr);
    mutex_.unlock();
    if (event != nullptr) {
        event->set();
    }
}

void PulseLoop::run(PulseLoop* loop) {
    // Signals belong to the host's threads, not to this one.
    sigset_t all;
    ::sigfillset(&all);
    ::pthread_sigmask(SIG_BLOCK, &all, nullptr);
    loop->mutex_.lock();
    loop->library_.pa_mainloop_run(loop->mainloop_, nullptr);
    loop->unlockAndSignal();
}

int PulseLoop::pollFunction(pollfd* fds, unsigned long count, int timeoutMs, void* userdata) {
    return static_cast<PulseLoop*>(userdata)->poll(fds, count, timeoutMs);
}

// Whether any descriptor but the first (the wake-up pipe) has input, or has
// been closed by its far end, right now.
bool PulseLoop::inputWaiting(pollfd* fds, unsigned long count) noexcept {
    if (count < 2 || ::poll(fds + 1, count - 1, 0) <= 0) {
        return false;
    }
    for (unsigned long i = 1; i < count; ++i) {
        if ((fds[i].revents & (POLLIN | POLLHUP | POLLERR)) != 0) {
            return true;
        }
    }
    return false;
}

// Called by the loop with the lock held. While input is deferred, the wait
// first watches only the loop's wake-up pipe, which libpulse's loop always
// puts first: a request from another thread, a quit and stopDeferring write
// to it and end the deferral, arriving data does not. Timers due earlier are
// waited for as usual. Input already waiting when the wait begins is a
// backlog (the process was held up, or the server sent more than one
// packet): it is read at once, so reading catches up as fast as it can.
int PulseLoop::poll(pollfd* fds, unsigned long count, int timeoutMs) {
    unlockAndSignal();
    int remainingMs = timeoutMs;
    const std::int64_t start = nowNs();
    const std::int64_t deferUntil = deferUntilNs_.load(std::memory_order_acquire);
    if (deferUntil > start && count > 0 && !inputWaiting(fds, count)) {
        const auto deferMs = static_cast<int>((deferUntil - start + NsPerMs - 1) / NsPerMs);
        if (timeoutMs < 0 || timeoutMs > deferMs) {
            ::poll(fds, 1, deferMs);
            if (timeoutMs >= 0) {
                const auto waitedMs = static_cast<int>((nowNs() - start) / NsPerMs);
                remainingMs = std::max(0, timeoutMs - waitedMs);
            }
        }
    }
    const int result = ::poll(fds, count, remainingMs);
    mutex_.lock();
    return result;
}

}  // namespace nativeaudio::platform::pulse
