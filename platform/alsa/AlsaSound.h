#pragma once

#include <memory>

#include "platform/SoundBackend.h"

namespace nativeaudio::platform {

// The sound backend on ALSA: the configuration's PCMs ("default", a card's
// "plughw:...", a plugin's name), for Linux without a sound server.
std::shared_ptr<SoundBackend> makeAlsaSound();

// Whether ALSA can be loaded and the kernel has a sound card (snd_card_next):
// without one, ALSA reaches nothing but its plugins.
bool alsaHasSoundCard() noexcept;

}  // namespace nativeaudio::platform
