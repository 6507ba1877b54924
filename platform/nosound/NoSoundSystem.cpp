#include "platform/SystemSoundBackend.h"

namespace nativeaudio::platform {

// Built without a sound system: no mixer, no devices, every open reports NoDriver.
std::shared_ptr<SoundBackend> makeSystemSoundBackend() {
    return nullptr;
}

}  // namespace nativeaudio::platform
