/*
 * Opens capture and playback streams on whichever backend is current. One helper gives both the
 * same guards: failedStep starts at Count, a missing backend is NoDevice, and exceptions become
 * OutOfMemory or Unspecified.
 */
#include "platform/SoundStreams.h"

#include <new>

#include "platform/SoundBackend.h"

namespace nativeaudio::platform {

namespace {

template <typename Open>
SoundResult openOnCurrent(OpenStep& failedStep, Open&& open) noexcept {
    // Set before the backend runs, so a missing backend or an exception reports the Count step; a
    // backend that gets further sets it again itself.
    failedStep = OpenStep::Count;
    try {
        const auto backend = currentSoundBackend();
        if (!backend) {
            return toResult(SoundError::NoDevice);
        }
        return open(*backend);
    } catch (const std::bad_alloc&) {
        return toResult(SoundError::OutOfMemory);
    } catch (...) {
        return toResult(SoundError::Unspecified);
    }
}

}  // namespace

SoundResult openCaptureStream(const std::string& deviceId, const StreamLayout& layout, Event& cancel,
                              std::unique_ptr<CaptureStream>& stream, OpenStep& failedStep) noexcept {
    return openOnCurrent(failedStep, [&](SoundBackend& backend) {
        return backend.openCapture(deviceId, layout, cancel, stream, failedStep);
    });
}

SoundResult openPlaybackStream(const std::string& deviceId, const StreamLayout& layout, Event& cancel,
                               std::unique_ptr<PlaybackStream>& stream, OpenStep& failedStep) noexcept {
    return openOnCurrent(failedStep, [&](SoundBackend& backend) {
        return backend.openPlayback(deviceId, layout, cancel, stream, failedStep);
    });
}

}  // namespace nativeaudio::platform
