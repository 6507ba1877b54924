#pragma once

#include <vector>

#include "platform/alsa/AlsaLibrary.h"
#include "platform/SoundDevices.h"

namespace nativeaudio::platform::alsa {

// The PCMs of one direction that the ALSA configuration names with a hint
// (snd_device_name_hint): "default" first (the default device), then the
// cards' "sysdefault:", "plughw:" names, and the configuration's own names
// ("pulse", a user's .asoundrc). Names that reach a card without the plug
// layer ("hw:", "front:", "surround51:", "dmix:", ...) are left out: they
// take only the card's own formats, not 16 kHz mono. The identifier is the
// PCM name, the name shown is the hint's description (first line).
SoundResult listAlsaDevices(const AlsaLibrary& library, WaveDirection direction, std::vector<SoundDeviceInfo>& devices);

}  // namespace nativeaudio::platform::alsa
