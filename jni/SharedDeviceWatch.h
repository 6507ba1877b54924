#pragma once
// One watch of the sound system's devices for the whole process: every Java device
// watch subscribes to it, so that a program with many watches holds one connection to
// the sound server (a server serves a limited number of clients, and the other
// programs of the desktop need theirs).

#include <memory>
#include <mutex>

#include "jni/DeviceWatchState.h"
#include "platform/SoundDevices.h"

namespace nativeaudio::jni {

class DeviceWatchSubscribers;

class SharedDeviceWatch {
public:
    // The process's one shared watch.
    static SharedDeviceWatch& instance();

    // Adds `state` to the subscribers told of each change, starting the sound system's
    // watch when there is none or the one there lost its server (bounded as
    // platform::watchSoundDevices). SoundOk, or that function's error.
    platform::SoundResult subscribe(const std::shared_ptr<DeviceWatchState>& state);

    // Removes `state`; the last subscriber to go ends the sound system's watch (its
    // destruction waits for the watch's thread, bounded).
    void unsubscribe(const std::shared_ptr<DeviceWatchState>& state);

private:
    SharedDeviceWatch() = default;

    // Held while a watch starts or ends, so that subscribers never see two at once.
    std::mutex mutex_;
    std::shared_ptr<DeviceWatchSubscribers> subscribers_;
    std::unique_ptr<platform::SoundDeviceWatch> watch_;
};

}  // namespace nativeaudio::jni
