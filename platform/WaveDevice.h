#pragma once

#include <cstdint>
#include <functional>
#include <memory>
#include <mutex>
#include <string>
#include <string_view>

#include "platform/Event.h"
#include "platform/SoundError.h"
#include "platform/SoundStreamTypes.h"
#include "platform/WaveBuffer.h"
#include "platform/WaveFormat.h"

namespace nativeaudio::platform {

class SoundBackend;
class SoundStream;

// Longest wait of a pause or restart for another call on the same device.
inline constexpr std::uint32_t ControlWaitMs = 300;

// Whether a sound system is installed that the layer can talk to: on Linux
// the sound-server client library loads, on Windows WinMM has a mixer. It
// does not ask whether the server runs right now, so a library loaded before
// the user's sound server starts still works once it is there.
bool soundSystemInstalled() noexcept;

// Number of usable devices: 1 when the sound server answers and has a
// default source (input) or sink (output), 0 when no sound system is reachable.
std::uint32_t waveInDeviceCount() noexcept;
std::uint32_t waveOutDeviceCount() noexcept;

// Capabilities of the default device.
struct WaveDeviceCaps {
    static constexpr std::size_t NameLength = 32;
    char name[NameLength] = {};  // zero-terminated, possibly shortened
    std::uint16_t channels = 0;
};

// 0 for a usable default device; `caps` is filled when given.
SoundResult waveInDefaultCaps(WaveDeviceCaps* caps = nullptr) noexcept;
SoundResult waveOutDefaultCaps(WaveDeviceCaps* caps = nullptr) noexcept;

// Shared part of WaveIn and WaveOut: an open default device, or nothing.
//
// The device signals the event given to open() when it has opened, every time
// it gives a buffer back, when it fails (sound server gone: see failure()) and
// when it closes. The event must outlive the open device.
//
// All operations are thread-safe and bounded in time: a sound server that
// does not answer makes them fail with TimedOut, one that went away with
// ServerLost. The destructor resets and closes an open device, results ignored.
class WaveDevice {
public:
    WaveDevice(const WaveDevice&) = delete;
    WaveDevice& operator=(const WaveDevice&) = delete;

    bool isOpen() const noexcept;

    // Opens the default device. Fails with BadFormat for anything but
    // SpeechFormat, with DeviceBusy when this object is already open.
    SoundResult open(const WaveFormat& format, Event& deviceEvent) noexcept;

    // The whole opening of the default device in one step: the device count
    // (none: NoDevice), the default device's capabilities, the open. On a
    // sound server all three share one connection, so the step is bounded
    // like one open. `cancel`, a manual-reset event that another thread may
    // signal at any time, ends it early with Cancelled and nothing open.
    // `failedStep` tells which step a failure came from. Other calls on this
    // object do not wait for the opening: until it has ended they find the
    // device not open.
    SoundResult openDefault(const WaveFormat& format, Event& deviceEvent, Event& cancel, OpenStep& failedStep) noexcept;

    // The same for the device `deviceId` names (listSoundDevices); the empty
    // identifier is the default device, exactly as openDefault. A device not
    // there: NoDevice at OpenStep::Caps. A chosen device stays chosen: when it
    // goes away, failure() becomes DeviceRemoved (buffers given back, event
    // signalled, as for a lost server); the default device follows the sound
    // system's default where the system moves its streams.
    SoundResult openDevice(const WaveFormat& format, std::string_view deviceId, Event& deviceEvent, Event& cancel,
                           OpenStep& failedStep) noexcept;
    // The same on `backend` (null: the current one).
    SoundResult openOn(SoundBackend* backend, const WaveFormat& format, std::string_view deviceId, Event& deviceEvent,
                       Event& cancel, OpenStep& failedStep) noexcept;

    // The buffer may be handed to the device; preparing a prepared buffer
    // succeeds. Fails with InvalidParameter for null data or zero length.
    SoundResult prepare(WaveBuffer& buffer) noexcept;

    // 0 once the device no longer holds the buffer (also for a buffer that was
    // never prepared, and after the device failed); StillPlaying while the
    // device holds it.
    SoundResult unprepare(WaveBuffer& buffer) noexcept;

    // Stops at once and gives back every buffer, partly filled or unplayed
    // ones included (capture buffers with their true bytesRecorded).
    SoundResult reset() noexcept;

    // Closes the device. Whatever the result, the object is no longer open
    // afterwards and buffers still held are given back.
    SoundResult close() noexcept;

    // 0 while the device works; the code of the failure once the device has
    // failed on its own (the sound server went away). The device event is
    // signalled when that happens, so a waiting engine should check this
    // after every wake-up that brought no buffer. From then on every
    // operation but close() and unprepare() returns that code.
    //
    // How soon: on a sound server (PulseAudio, PipeWire) within a second
    // (ServerLost), whether the device runs, is paused (output) or was reset
    // (capture: a paused recording). WinMM reports no lost device: a running
    // device with buffers queued that gives none back for 2 s is reported
    // as TimedOut; a paused output or a capture device after reset notices
    // nothing until it runs again.
    SoundResult failure() const noexcept;

protected:
    explicit WaveDevice(WaveDirection direction) noexcept;
    ~WaveDevice();
    SoundResult submit(WaveBuffer& buffer) noexcept;
    SoundResult control(SoundResult (SoundStream::*operation)()) noexcept;
    SoundResult control(const std::function<SoundResult(SoundStream&)>& operation) noexcept;
    // The same, waiting at most ControlWaitMs for the device to be free.
    SoundResult controlSoon(SoundResult (SoundStream::*operation)()) noexcept;

private:
    const WaveDirection direction_;
    mutable std::mutex mutex_;  // serialises operations from different threads
    std::unique_ptr<SoundStream> stream_;
    bool opening_ = false;  // an openDefault runs outside the lock
};

// The default capture device.
class WaveIn : public WaveDevice {
public:
    WaveIn() noexcept : WaveDevice(WaveDirection::Input) {}
    ~WaveIn() = default;

    // The device fills the buffer and gives it back with bytesRecorded set.
    // Buffers are filled in the order they were added. Sound that arrives
    // while recording and no buffer is queued depends on the backend: a sound
    // server (PulseAudio, PipeWire) keeps it, up to its stream's limit, and
    // fills the next buffers from it at once, so a recording that was held up
    // catches up as fast as its buffers come back; WinMM and the simulated
    // device drop it. A backend never fills buffers from sound it already
    // holds at the pace it was recorded.
    SoundResult addBuffer(WaveBuffer& buffer) noexcept { return submit(buffer); }

    // Recording begins into the buffers handed over (and those added later).
    SoundResult start() noexcept;
};

// The default playback device.
class WaveOut : public WaveDevice {
public:
    WaveOut() noexcept : WaveDevice(WaveDirection::Output) {}
    ~WaveOut() = default;

    // Queues the first bufferLength bytes behind those already queued; the
    // buffer is given back once it has been played.
    SoundResult write(WaveBuffer& buffer) noexcept { return submit(buffer); }

    // Halts output where it is, queued buffers kept. Pause and restart are
    // asked from threads that must not wait long: while another call holds
    // the device longer than ControlWaitMs (a reset on a server that does not
    // answer) they give up with TimedOut, and a sound server's answer is
    // awaited for less time than other requests.
    SoundResult pause() noexcept;
    // Continues after pause(); harmless when not paused.
    SoundResult restart() noexcept;
    // Asks the device to play out everything written, however short its last
    // part, and returns at once; the buffers come back as they are played.
    // Without it a server may keep back a last part shorter than its cycle.
    SoundResult drain() noexcept;

    // Samples written that have not been played yet: 0 once everything
    // written has been heard (or thrown away by reset()). A buffer given back
    // has left the device's queue, but the sound system may still hold part
    // of it (WinMM hands buffers back once its driver has taken them); this
    // counts that part as unplayed. Answers at once, without asking a server.
    SoundResult unplayedSamples(std::uint64_t& samples) noexcept;

    // Waits, at most timeoutMs, until the device has played everything
    // written: asks for a drain (as drain()), then returns 0 once
    // unplayedSamples() is 0. TimedOut when the time runs out first (always
    // while paused), the failure code once the device fails, NotOpen once it
    // is closed. Other calls on the device go on meanwhile; a reset() from
    // another thread throws the rest away, which ends the wait with 0. Call
    // it at the end of a stream before reset() or close(), which drop what
    // the sound system still holds.
    SoundResult waitUntilPlayed(std::uint32_t timeoutMs) noexcept;
};

}  // namespace nativeaudio::platform
