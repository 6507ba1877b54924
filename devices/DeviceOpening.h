#pragma once

#include <cstddef>
#include <cstdint>

#include "devices/DeviceBuffers.h"
#include "platform/Event.h"
#include "platform/SoundError.h"
#include "platform/WaveDevice.h"
#include "queues/AudioConstants.h"
#include "queues/FrameQueue.h"

namespace nativeaudio {

// How an engine asks after the default device of its direction.
struct DefaultDevice {
    std::uint32_t (*count)() noexcept;
    platform::SoundResult (*caps)(platform::WaveDeviceCaps*) noexcept;
};

inline constexpr DefaultDevice DefaultInput{platform::waveInDeviceCount, platform::waveInDefaultCaps};
inline constexpr DefaultDevice DefaultOutput{platform::waveOutDeviceCount, platform::waveOutDefaultCaps};

// The common opening of both engines: a default device must exist and answer,
// it is opened in the speech format with the engine's event, and the buffers
// are allocated. On failure the queue's error text says why (" Sound driver
// is not installed.", the sound layer's text, or "Memory allocation error.")
// and the code is returned; a device already opened stays open for the
// caller to close.
template <typename Device, std::size_t Count>
platform::SoundResult openDefaultDevice(const DefaultDevice& kind, Device& device, platform::Event& deviceEvent,
                                        DeviceBuffers<Count>& buffers, std::uint32_t bufferBytes,
                                        FrameQueue& queue) noexcept {
    if (kind.count() == 0) {
        queue.setError(NoSoundDriverText);
        return platform::toResult(platform::SoundError::NoDriver);
    }
    if (const platform::SoundResult code = kind.caps(nullptr); code != platform::SoundOk) {
        queue.setDeviceError(code);
        return code;
    }
    if (const platform::SoundResult code = device.open(platform::SpeechFormat, deviceEvent);
        code != platform::SoundOk) {
        queue.setDeviceError(code);
        return code;
    }
    if (!buffers.allocate(bufferBytes)) {
        queue.setError(MemoryErrorText);
        return platform::toResult(platform::SoundError::OutOfMemory);
    }
    return platform::SoundOk;
}

}  // namespace nativeaudio
