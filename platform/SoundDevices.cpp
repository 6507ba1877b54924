/*
 * Listing and watching of devices go through the current backend; each function turns a missing
 * backend into NoDriver and any escaping exception into a result code, so neither throws.
 */
#include "platform/SoundDevices.h"

#include <new>

#include "platform/SoundBackend.h"

namespace nativeaudio::platform {

SoundResult listSoundDevices(WaveDirection direction, std::vector<SoundDeviceInfo>& devices) noexcept {
    devices.clear();
    try {
        const auto backend = currentSoundBackend();
        if (!backend) {
            return toResult(SoundError::NoDriver);
        }
        const SoundResult result = backend->listDevices(direction, devices);
        if (result != SoundOk) {
            // A backend may fill part of the list before it fails, so the list is emptied again to
            // keep the promise of an empty list on every failure.
            devices.clear();
        }
        return result;
    } catch (const std::bad_alloc&) {
        devices.clear();
        return toResult(SoundError::OutOfMemory);
    } catch (...) {
        devices.clear();
        return toResult(SoundError::Unspecified);
    }
}

SoundResult watchSoundDevices(SoundDeviceListener listener, std::unique_ptr<SoundDeviceWatch>& watch) noexcept {
    // The old watch is dropped first, so the caller holds none after any failure, a null listener
    // included.
    watch.reset();
    if (!listener) {
        return toResult(SoundError::InvalidParameter);
    }
    try {
        const auto backend = currentSoundBackend();
        return backend ? backend->watchDevices(std::move(listener), watch) : toResult(SoundError::NoDriver);
    } catch (const std::bad_alloc&) {
        return toResult(SoundError::OutOfMemory);
    } catch (...) {
        return toResult(SoundError::Unspecified);
    }
}

}  // namespace nativeaudio::platform
