#pragma once

#include <cstdint>
#include <memory>
#include <string>
#include <vector>

#include "platform/Event.h"
#include "platform/SoundDevices.h"
#include "platform/SoundError.h"
#include "platform/WaveBuffer.h"
#include "platform/WaveDevice.h"

namespace nativeaudio::platform {

// One open device of a backend. WaveIn/WaveOut check the buffer flags before
// they call it (prepare twice, unprepare while queued, submit unprepared), and
// serialise the calls, so a stream sees one call at a time.
//
// A stream gives a buffer back with giveBackBuffer() and then signals its
// event. After close() has returned it neither touches a buffer nor signals.
class SoundStream {
public:
    virtual ~SoundStream() = default;

    virtual SoundResult prepare(WaveBuffer& buffer) = 0;
    virtual SoundResult unprepare(WaveBuffer& buffer) = 0;
    // Capture: add an empty buffer to fill. Playback: queue a buffer to play.
    virtual SoundResult submit(WaveBuffer& buffer) = 0;
    virtual SoundResult start() = 0;    // capture only
    virtual SoundResult pause() = 0;    // playback only
    virtual SoundResult restart() = 0;  // playback only
    // Playback only: asks the device to play out all that is queued, a part
    // shorter than its processing cycle included, and returns at once; the
    // buffers come back as they are played.
    virtual SoundResult drain() = 0;
    // Playback only: bytes written that the device has not played yet, from
    // what it knows now (no wait on a server); 0 once everything written has
    // been played or thrown away by reset().
    virtual SoundResult unplayedBytes(std::uint64_t& bytes) = 0;
    virtual SoundResult reset() = 0;
    // Gives back held buffers, signals the event, ends all device activity.
    virtual SoundResult close() = 0;
    virtual SoundResult failure() const = 0;
};

// A sound system behind WaveIn/WaveOut and the device counts.
class SoundBackend {
public:
    virtual ~SoundBackend() = default;

    // Whether the sound system is there to talk to (see soundSystemInstalled).
    virtual bool isInstalled() = 0;
    virtual std::uint32_t deviceCount(WaveDirection direction) = 0;
    virtual SoundResult defaultCaps(WaveDirection direction, WaveDeviceCaps& caps) = 0;
    // On success `stream` holds the open device, which has signalled `event`.
    virtual SoundResult open(WaveDirection direction, Event& event, std::unique_ptr<SoundStream>& stream) = 0;

    // Counts the devices, checks the default one and opens it, as one step
    // (see WaveDevice::openDefault). This one asks deviceCount, defaultCaps
    // and open in turn and looks at `cancel` between them; a backend that
    // reaches its devices through a server does all three on one connection
    // and also gives up a wait on the server when `cancel` is signalled.
    virtual SoundResult openDefault(WaveDirection direction, Event& event, Event& cancel,
                                    std::unique_ptr<SoundStream>& stream, OpenStep& failedStep);

    // Opens the device `deviceId` names (an identifier from listDevices) as
    // openDefault opens the default; the empty identifier is the default
    // device, exactly as openDefault. A device that is not there fails with
    // NoDevice at OpenStep::Caps. A device opened by its identifier stays on
    // it: when it goes away, the stream fails with DeviceRemoved. This one
    // lists the devices and opens only the default one; other identifiers it
    // finds give NotSupported.
    virtual SoundResult openDevice(WaveDirection direction, const std::string& deviceId, Event& event, Event& cancel,
                                   std::unique_ptr<SoundStream>& stream, OpenStep& failedStep);

    // Starts a watch of the device lists (see watchSoundDevices); this one
    // has none to offer: NotSupported.
    virtual SoundResult watchDevices(SoundDeviceListener listener, std::unique_ptr<SoundDeviceWatch>& watch) {
        (void)listener;
        (void)watch;
        return toResult(SoundError::NotSupported);
    }

    // The devices of one direction (see listSoundDevices). This one lists the
    // default device alone, with the empty identifier, when there is one.
    virtual SoundResult listDevices(WaveDirection direction, std::vector<SoundDeviceInfo>& devices);

    // The sound system's own words for `code` (UTF-8, one line, at most
    // MaxSoundErrorTextLength bytes), or empty to use the layer's sentence.
    virtual std::string errorText(SoundResult code) {
        (void)code;
        return {};
    }
};

// Marks a buffer given back: clears BufferQueued, sets BufferDone, then
// stores bytesRecorded, in that order (see WaveBuffer).
void giveBackBuffer(WaveBuffer& buffer, std::uint32_t bytesRecorded) noexcept;

// Process-wide backend selection. The default is the system's sound server.
// Devices already open keep the backend they were opened with.
std::shared_ptr<SoundBackend> currentSoundBackend() noexcept;
void installSoundBackend(std::shared_ptr<SoundBackend> backend) noexcept;
void restoreDefaultSoundBackend() noexcept;

// Installs a backend for the life of the guard, then restores the default.
class ScopedSoundBackend {
public:
    explicit ScopedSoundBackend(std::shared_ptr<SoundBackend> backend) noexcept {
        installSoundBackend(std::move(backend));
    }
    ~ScopedSoundBackend() { restoreDefaultSoundBackend(); }
    ScopedSoundBackend(const ScopedSoundBackend&) = delete;
    ScopedSoundBackend& operator=(const ScopedSoundBackend&) = delete;
};

}  // namespace nativeaudio::platform
