#pragma once

#include <memory>

#include "platform/SoundBackend.h"

namespace nativeaudio::platform {

// The backend of the sound system this build talks to, made on first use of a
// device function; null when the build has no sound system (no devices).
// Each backend folder defines it; exactly one is linked in.
std::shared_ptr<SoundBackend> makeSystemSoundBackend();

}  // namespace nativeaudio::platform
