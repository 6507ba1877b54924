#pragma once

#include <memory>

#include "platform/SoundBackend.h"

namespace nativeaudio::platform {

// The sound backend on the user's PulseAudio (or PipeWire) server.
std::shared_ptr<SoundBackend> makePulseSound();

}  // namespace nativeaudio::platform
