#pragma once

#include <cstddef>
#include <cstdint>
#include <string_view>

#include "devices/DeviceBuffers.h"
#include "platform/Event.h"
#include "platform/SoundError.h"
#include "platform/WaveDevice.h"
#include "queues/AudioConstants.h"
#include "queues/FrameQueue.h"

namespace nativeaudio {

// The common opening of both engines: the device `deviceId` names (empty:
// the default device) must exist and answer, it is opened in the speech
// format with the engine's event, and the buffers are allocated. The operation's stop event, once signalled, ends the opening
// at once with Cancelled and no error text. On failure the queue's error text
// says why (" Sound driver is not installed." when there is no device, the
// sound layer's text naming a chosen device, the system's text when the
// process ran out of file descriptors, or "Memory allocation error.")
// and the code is returned;
// a device already opened stays open for the caller to close.
template <typename Device, std::size_t Count>
platform::SoundResult openEngineDevice(Device& device, std::string_view deviceId, platform::Event& deviceEvent,
                                       platform::Event& stopEvent, DeviceBuffers<Count>& buffers,
                                       std::uint32_t bufferBytes, FrameQueue& queue) noexcept {
    platform::OpenStep failedStep = platform::OpenStep::Open;
    const platform::SoundResult code =
        device.openDevice(platform::SpeechFormat, deviceId, deviceEvent, stopEvent, failedStep);
    if (code == platform::toResult(platform::SoundError::Cancelled)) {
        return code;
    }
    // A failure of the system's own (no file descriptors left) is its reason,
    // whatever step it stopped.
    if (code != platform::SoundOk && failedStep == platform::OpenStep::Count && !platform::isSystemErrorResult(code)) {
        queue.setError(NoSoundDriverText, {ErrorSource::Sound, code});
        return platform::toResult(platform::SoundError::NoDriver);
    }
    if (code != platform::SoundOk) {
        queue.setDeviceError(code, deviceId);
        return code;
    }
    if (!buffers.allocate(bufferBytes)) {
        queue.setError(MemoryErrorText, {ErrorSource::Memory, 0});
        return platform::toResult(platform::SoundError::OutOfMemory);
    }
    return platform::SoundOk;
}

}  // namespace nativeaudio
