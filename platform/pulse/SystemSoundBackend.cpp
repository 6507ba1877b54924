/*
 * Builds the system sound backend by returning the PulseAudio one.
 */
#include "platform/SystemSoundBackend.h"

#include "platform/pulse/PulseSound.h"

namespace nativeaudio::platform {

std::shared_ptr<SoundBackend> makeSystemSoundBackend() {
    return makePulseSound();
}

}  // namespace nativeaudio::platform
