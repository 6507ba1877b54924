#include "platform/SystemSoundBackend.h"

#include "platform/alsa/AlsaSound.h"

namespace nativeaudio::platform {

// A build with ALSA and no sound-server client headers.
std::shared_ptr<SoundBackend> makeSystemSoundBackend() {
    return makeAlsaSound();
}

}  // namespace nativeaudio::platform
