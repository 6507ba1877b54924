#pragma once

#include <cstddef>
#include <cstdint>
#include <memory>
#include <string>
#include <string_view>

#include "devices/DeviceBuffers.h"
#include "platform/Event.h"
#include "platform/SoundError.h"
#include "platform/SoundStreams.h"
#include "queues/AudioConstants.h"
#include "queues/FrameQueue.h"

namespace nativeaudio {

namespace detail {

inline platform::SoundResult openStream(const std::string& deviceId, const platform::StreamLayout& layout,
                                        platform::Event& cancel, std::unique_ptr<platform::CaptureStream>& stream,
                                        platform::OpenStep& failedStep) noexcept {
    return platform::openCaptureStream(deviceId, layout, cancel, stream, failedStep);
}

inline platform::SoundResult openStream(const std::string& deviceId, const platform::StreamLayout& layout,
                                        platform::Event& cancel, std::unique_ptr<platform::PlaybackStream>& stream,
                                        platform::OpenStep& failedStep) noexcept {
    return platform::openPlaybackStream(deviceId, layout, cancel, stream, failedStep);
}

}  // namespace detail

// The common opening of both engines: the device `deviceId` names (empty:
// the default device) must exist and answer, its stream is opened in the
// speech format with streamBlocks blocks of bufferBytes, and the engine's
// Count buffers of that size are allocated. The operation's stop event, once signalled, ends the opening
// at once with Cancelled and no error text. On failure the queue's error text
// says why (" Sound driver is not installed." when there is no device, the
// sound layer's text naming a chosen device, the system's text when the
// process ran out of file descriptors, or "Memory allocation error.")
// and the code is returned; nothing stays open.
template <typename Stream, std::size_t Count>
platform::SoundResult openEngineStream(std::unique_ptr<Stream>& stream, std::string_view deviceId,
                                       platform::Event& stopEvent, std::uint32_t streamBlocks,
                                       DeviceBuffers<Count>& buffers, std::uint32_t bufferBytes,
                                       FrameQueue& queue) noexcept {
    constexpr platform::SoundResult OutOfMemory = platform::toResult(platform::SoundError::OutOfMemory);
    platform::OpenStep failedStep = platform::OpenStep::Open;
    platform::SoundResult code = OutOfMemory;
    try {
        code = detail::openStream(std::string(deviceId), {bufferBytes, streamBlocks}, stopEvent, stream, failedStep);
    } catch (...) {
        failedStep = platform::OpenStep::Open;
    }
    if (code == platform::toResult(platform::SoundError::Cancelled)) {
        return code;
    }
    // A failure of the system's own (no file descriptors left) is its reason,
    // whatever step it stopped.
    if (code != platform::SoundOk && failedStep == platform::OpenStep::Count && !platform::isSystemErrorResult(code)) {
        queue.setError(NoSoundDriverText, {ErrorSource::Sound, code});
        return platform::toResult(platform::SoundError::NoDriver);
    }
    if (code == OutOfMemory) {
        queue.setError(MemoryErrorText, {ErrorSource::Memory, 0});
        return code;
    }
    if (code != platform::SoundOk) {
        queue.setDeviceError(code, deviceId);
        return code;
    }
    if (!buffers.allocate(bufferBytes)) {
        stream.reset();
        queue.setError(MemoryErrorText, {ErrorSource::Memory, 0});
        return OutOfMemory;
    }
    return platform::SoundOk;
}

}  // namespace nativeaudio
