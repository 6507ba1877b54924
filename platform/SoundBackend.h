#pragma once

#include <cstdint>
#include <memory>
#include <string>
#include <vector>

#include "platform/CaptureStream.h"
#include "platform/Event.h"
#include "platform/PlaybackStream.h"
#include "platform/SoundDevices.h"
#include "platform/SoundError.h"
#include "platform/SoundStreamTypes.h"
#include "platform/WaveBuffer.h"
#include "platform/WaveDevice.h"

namespace nativeaudio::platform {

// The buffer hand-back of WaveIn/WaveOut, which the backends written before
// CaptureStream/PlaybackStream still offer; it goes once the engines use the
// streams. A new backend implements the streams and leaves this alone.
//
// WaveIn/WaveOut check the buffer flags before they call it (prepare twice,
// unprepare while queued, submit unprepared), and serialise the calls, so a
// stream sees one call at a time. A stream gives a buffer back with
// giveBackBuffer() and then signals its event. After close() has returned it
// neither touches a buffer nor signals.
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

// A sound system: its capture and playback streams, its device lists.
//
// Every call may come from any thread, several at once, and is bounded in
// time like the streams' calls (a sound server: connecting 2.5 s, each
// request 2 s). Nothing may throw out of a backend into the layer above
// (the layer catches std::bad_alloc and reports OutOfMemory, but a backend
// should return codes).
class SoundBackend {
public:
    virtual ~SoundBackend() = default;

    // Whether the sound system is there to talk to (see soundSystemInstalled):
    // its client library loads; a server is not contacted.
    virtual bool isInstalled() = 0;

    // Opens the capture device `deviceId` names (an identifier from
    // listDevices; empty: the default source) in the speech format, shaped
    // by `layout`, stopped (start() begins recording). On success `stream`
    // holds it. A chosen device stays chosen: when it goes away the stream
    // fails with DeviceRemoved; a stream on the default device may follow
    // the system's default (a server moves it) and says nothing.
    //
    // `failedStep` tells where a failure came from: OpenStep::Count when
    // there is no sound system or no device of that kind at all (NoDevice,
    // ServerUnreachable, ServerRefused, TimedOut while connecting, a system
    // error such as no file descriptors left), OpenStep::Caps when the
    // chosen device is not there (NoDevice) or its check failed, OpenStep::Open
    // when the stream itself could not be opened.
    //
    // `cancel` (a manual-reset event another thread may signal at any time:
    // the operation's stop) ends the opening at once with Cancelled and
    // nothing open; it is looked at between the steps and ends any wait on a
    // server. Bounded: at most one connect and a few requests.
    virtual SoundResult openCapture(const std::string& deviceId, const StreamLayout& layout, Event& cancel,
                                    std::unique_ptr<CaptureStream>& stream, OpenStep& failedStep);

    // The same for a playback device (a sink): running, empty, not paused.
    //
    // These two run a backend's buffer hand-back (openDevice) behind the
    // streams (BufferedCaptureStream, BufferedPlaybackStream); a backend with
    // streams of its own overrides both.
    virtual SoundResult openPlayback(const std::string& deviceId, const StreamLayout& layout, Event& cancel,
                                     std::unique_ptr<PlaybackStream>& stream, OpenStep& failedStep);

    // The buffer hand-back of WaveIn/WaveOut (see SoundStream), going away
    // with it; a new backend leaves these alone (they answer NotSupported).
    virtual std::uint32_t deviceCount(WaveDirection direction) {
        (void)direction;
        return 0;
    }
    virtual SoundResult defaultCaps(WaveDirection direction, WaveDeviceCaps& caps) {
        (void)direction;
        (void)caps;
        return toResult(SoundError::NotSupported);
    }
    // On success `stream` holds the open device, which has signalled `event`.
    virtual SoundResult open(WaveDirection direction, Event& event, std::unique_ptr<SoundStream>& stream) {
        (void)direction;
        (void)event;
        (void)stream;
        return toResult(SoundError::NotSupported);
    }
    // Counts the devices, checks the default one and opens it, as one step
    // (see WaveDevice::openDefault).
    virtual SoundResult openDefault(WaveDirection direction, Event& event, Event& cancel,
                                    std::unique_ptr<SoundStream>& stream, OpenStep& failedStep);
    // Opens the device `deviceId` names as openDefault opens the default.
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
