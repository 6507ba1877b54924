#pragma once

#include <cstdint>
#include <functional>
#include <memory>
#include <string>
#include <utility>
#include <vector>

#include "platform/SoundError.h"
#include "platform/WaveDevice.h"

namespace nativeaudio::platform {

// How a device stores its samples natively (the sound system converts to and
// from the speech format).
enum class SoundSampleType { Unknown, UInt8, Int16, Int24, Int32, Float32, ALaw, MuLaw };

// One capture or playback device as the sound system lists it.
struct SoundDeviceInfo {
    // Stable identifier to open it by: the source or sink name on a sound
    // server ("alsa_input.usb-..."), "index:name" on WinMM, "mapper" for the
    // WinMM mapper. The empty identifier always means the default device.
    std::string id;
    // Human-readable name (the server's description, WinMM's product name).
    std::string name;
    bool isDefault = false;
    // A source that records what a sink plays (a sound server's "Monitor of
    // ..."): listed, but not a microphone to offer by default.
    bool isMonitor = false;
    // Native format; 0 / Unknown where the sound system does not tell.
    std::uint32_t sampleRate = 0;
    std::uint16_t channels = 0;
    SoundSampleType sampleType = SoundSampleType::Unknown;

    bool operator==(const SoundDeviceInfo&) const = default;
};

// Fills `devices` with the capture (Input) or playback (Output) devices, in
// the sound system's order, monitors included (marked). Bounded like every
// request to a sound server (connect 2.5 s, answer 2 s): ServerUnreachable,
// TimedOut, ServerLost, NoDriver without a sound system. `devices` is
// emptied first, and left empty on failure.
SoundResult listSoundDevices(WaveDirection direction, std::vector<SoundDeviceInfo>& devices) noexcept;

// What a device watch reports.
enum class SoundDeviceChange {
    ListChanged,  // a device came or went, or a default changed: list again
    WatchLost,    // the sound server went away; nothing more will be reported
};

// What a list change was, where the sound system tells it.
enum class SoundDeviceChangeKind {
    Unknown,         // the system tells only that the lists changed
    Added,           // the device `id` came
    Removed,         // the device `id` went
    DefaultChanged,  // the device `id` became the default of its direction
};

// One report of a device watch. It converts to and from its SoundDeviceChange,
// so that a listener that needs no more than that takes the change alone.
struct SoundDeviceEvent {
    SoundDeviceEvent(SoundDeviceChange told) : change(told) {}  // NOLINT(google-explicit-constructor)
    SoundDeviceEvent(SoundDeviceChangeKind what, std::string device, bool ofCapture)
        : change(SoundDeviceChange::ListChanged), kind(what), id(std::move(device)), capture(ofCapture) {}

    operator SoundDeviceChange() const noexcept { return change; }  // NOLINT(google-explicit-constructor)

    SoundDeviceChange change;
    SoundDeviceChangeKind kind = SoundDeviceChangeKind::Unknown;
    // The device (as SoundDeviceInfo::id) and its direction; empty for Unknown.
    std::string id;
    bool capture = false;
};

// Called on the watch's own thread; it must return soon and must not destroy
// the watch (its destruction waits for that thread).
using SoundDeviceListener = std::function<void(const SoundDeviceEvent&)>;

// A running watch of the device lists of both directions; reports end when
// it is destroyed (no call of the listener after the destructor returns).
class SoundDeviceWatch {
public:
    virtual ~SoundDeviceWatch() = default;
};

// Starts a watch that tells `listener` when the device lists change (the
// lists themselves come from listSoundDevices). On a sound server it is a
// connection of its own, subscribed to the server's source, sink and server
// events; NotSupported where the sound system tells nothing (WinMM: list
// again when needed). Bounded like listSoundDevices.
SoundResult watchSoundDevices(SoundDeviceListener listener, std::unique_ptr<SoundDeviceWatch>& watch) noexcept;

}  // namespace nativeaudio::platform
