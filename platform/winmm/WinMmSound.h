#pragma once
// Sound devices on the Windows waveform-audio functions (WinMM), always the default
// device (WAVE_MAPPER) in the speech format.

#include <memory>

#include "platform/SoundBackend.h"

namespace nativeaudio::platform {

std::shared_ptr<SoundBackend> makeWinMmSound();

}  // namespace nativeaudio::platform
