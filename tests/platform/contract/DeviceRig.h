#pragma once

#include <cstdint>
#include <functional>
#include <memory>
#include <optional>
#include <span>
#include <string>
#include <vector>

#include "platform/SoundError.h"

// What the device contract tests need of a backend besides WaveIn/WaveOut:
// the far ends of its devices (what the speaker heard, what the microphone
// hears) and a way to make its sound server go away. One rig per backend.

namespace nativeaudio::platform::contract {

// How a device that is not running (a paused output, a capture device after
// reset) learns that its sound server went away.
enum class PausedLoss {
    Noticed,     // as a running one does: failure() and the event within a second
    NotNoticed,  // only once it runs again (WinMM has no way to tell)
};

class DeviceRig {
public:
    virtual ~DeviceRig() = default;

    // Empty when the backend can be tested here, else why not (the test is skipped).
    virtual std::string unavailable() = 0;

    // The following tests' devices use a sound server that killServer() may end,
    // not one that other tests share. False when it could not be had.
    virtual bool useServerOfItsOwn() = 0;
    // Ends the sound server at once, as a crash would. False when it could not.
    virtual bool killServer() = 0;

    // Starts recording what the default speaker plays; stopListening() ends
    // that and returns what was heard since.
    virtual bool startListening() = 0;
    virtual std::vector<std::int16_t> stopListening() = 0;

    // Plays `samples` into the default microphone, in real time, without waiting.
    virtual bool speak(std::span<const std::int16_t> samples) = 0;

    // What the backend promises where backends differ (see WaveDevice.h).
    virtual PausedLoss pausedLoss() const = 0;
    // The longest a running device takes to report a lost server.
    virtual std::uint32_t lossNoticeMs() const = 0;
    // Whether sound arriving while no capture buffer is queued is kept for the next ones.
    virtual bool keepsCaptureBacklog() const = 0;
    // Whether the sound system may insert moments of silence into a stream
    // under load (Wine's driver does); nothing is lost or changed by it.
    virtual bool mayInsertSilence() const = 0;

    // An output and an input that are not the defaults, where the input hears
    // what the output plays (a sink and its monitor), each given by its
    // identifier or its name in the device list; empty when the rig has none.
    struct DeviceLoop {
        std::string output;
        std::string input;
    };
    virtual DeviceLoop chosenLoop() const { return {}; }

    // An output that removeOutput() takes away (a sink of its own), by its
    // identifier or name in the list; empty when the rig has none.
    virtual std::string removableOutput() { return {}; }
    virtual bool removeOutput() { return false; }
    // What a device opened on it reports once it has gone: DeviceRemoved
    // where the sound system tells, TimedOut from the stall check where it
    // does not (WinMM).
    virtual SoundResult removedOutputFailure() const { return toResult(SoundError::DeviceRemoved); }
};

// A rig by name, for the test's name.
struct RigMaker {
    const char* name;
    std::function<std::unique_ptr<DeviceRig>()> make;
};

}  // namespace nativeaudio::platform::contract
