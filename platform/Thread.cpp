#include "platform/Thread.h"

// What every kernel layer's Thread shares: the object only holds the shared
// state, so creating, moving and destroying it is the same everywhere.

namespace nativeaudio::platform {

Thread::Thread() noexcept = default;

Thread::~Thread() {
    join();
}

Thread::Thread(Thread&& other) noexcept : state_(std::move(other.state_)) {}

Thread& Thread::operator=(Thread&& other) noexcept {
    if (this != &other) {
        join();
        state_ = std::move(other.state_);
    }
    return *this;
}

}  // namespace nativeaudio::platform
