/*
 * Uses the WinMM backend as the system sound backend.
 */
#include "platform/SystemSoundBackend.h"

#include "platform/winmm/WinMmSound.h"

namespace nativeaudio::platform {

std::shared_ptr<SoundBackend> makeSystemSoundBackend() {
    return makeWinMmSound();
}

}  // namespace nativeaudio::platform
