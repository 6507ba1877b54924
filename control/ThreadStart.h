#pragma once

#include <cstdint>

#include "platform/Thread.h"

namespace nativeaudio {

class AudioController;

// Starts one thread of an operation with the controller as its argument.
// False when the system could not start it.
bool startOperationThread(platform::Thread& thread, void (*function)(AudioController*),
                          AudioController* controller) noexcept;

// For tests: while an object of this class lives, the first `successes`
// operation threads (counted process-wide from construction) start and every
// later start fails, as on a system that has run out of threads.
class ScopedThreadStartFailure {
public:
    explicit ScopedThreadStartFailure(std::uint32_t successes) noexcept;
    ~ScopedThreadStartFailure();
    ScopedThreadStartFailure(const ScopedThreadStartFailure&) = delete;
    ScopedThreadStartFailure& operator=(const ScopedThreadStartFailure&) = delete;
};

}  // namespace nativeaudio
