#pragma once

#include <cstdint>

#include "platform/Event.h"

namespace nativeaudio::platform::alsa {

// One caller at a time, each waiting for its turn with a bound: an
// auto-reset event that is set while nobody holds the turn (a signalled wait
// hands memory over as a mutex does).
class TurnGate {
public:
    TurnGate() noexcept { free_.set(); }
    bool enter(std::uint32_t timeoutMs) noexcept { return free_.wait(timeoutMs) == WaitResult::Signalled; }
    void leave() noexcept { free_.set(); }

private:
    Event free_{Event::ResetMode::Auto};
};

// Holds the turn for its scope when it got it within the bound.
class Turn {
public:
    Turn(TurnGate& gate, std::uint32_t timeoutMs) noexcept : gate_(gate), held_(gate.enter(timeoutMs)) {}
    ~Turn() {
        if (held_) {
            gate_.leave();
        }
    }
    Turn(const Turn&) = delete;
    Turn& operator=(const Turn&) = delete;

    explicit operator bool() const noexcept { return held_; }

private:
    TurnGate& gate_;
    bool held_;
};

}  // namespace nativeaudio::platform::alsa
