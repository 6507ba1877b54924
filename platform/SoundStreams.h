#pragma once

#include <memory>
#include <string>

#include "platform/CaptureStream.h"
#include "platform/Event.h"
#include "platform/PlaybackStream.h"
#include "platform/SoundError.h"
#include "platform/SoundStreamTypes.h"

namespace nativeaudio::platform {

// Open a capture or playback stream on the current backend (see
// SoundBackend::openCapture and openPlayback): the device `deviceId` names,
// the default one when it is empty. Without a sound system: NoDevice at
// OpenStep::Count. Never throw (a backend's std::bad_alloc is OutOfMemory).
SoundResult openCaptureStream(const std::string& deviceId, const StreamLayout& layout, Event& cancel,
                              std::unique_ptr<CaptureStream>& stream, OpenStep& failedStep) noexcept;
SoundResult openPlaybackStream(const std::string& deviceId, const StreamLayout& layout, Event& cancel,
                               std::unique_ptr<PlaybackStream>& stream, OpenStep& failedStep) noexcept;

}  // namespace nativeaudio::platform
