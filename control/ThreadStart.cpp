/*
 * Starts operation threads through one function so tests can make starts fail: a process-wide
 * counter, set by ScopedThreadStartFailure, lets that many starts through and refuses every later
 * one until the scope ends.
 */
#include "control/ThreadStart.h"

#include <atomic>

namespace nativeaudio {

namespace {

constexpr std::int64_t NoInjectedFailure = -1;

// Starts still allowed while a ScopedThreadStartFailure lives.
std::atomic<std::int64_t> allowedStarts{NoInjectedFailure};

// A compare-exchange loop makes each concurrent start use up exactly one allowance; once the count
// reaches zero, every start fails.
bool injectedFailure() noexcept {
    std::int64_t allowed = allowedStarts.load();
    for (;;) {
        if (allowed == NoInjectedFailure) {
            return false;
        }
        if (allowed == 0) {
            return true;
        }
        if (allowedStarts.compare_exchange_weak(allowed, allowed - 1)) {
            return false;
        }
    }
}

}  // namespace

bool startOperationThread(platform::Thread& thread, void (*function)(AudioController*),
                          AudioController* controller) noexcept {
    // The injected check runs first, so a refused start never reaches thread.start.
    return !injectedFailure() && thread.start(function, controller);
}

ScopedThreadStartFailure::ScopedThreadStartFailure(std::uint32_t successes) noexcept {
    allowedStarts.store(successes);
}

ScopedThreadStartFailure::~ScopedThreadStartFailure() {
    allowedStarts.store(NoInjectedFailure);
}

}  // namespace nativeaudio
