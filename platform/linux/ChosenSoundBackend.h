#pragma once

#include <functional>
#include <memory>

#include "platform/SoundBackend.h"

namespace nativeaudio::platform {

// The Linux backend: PulseAudio (or PipeWire's PulseAudio service) where a
// server answers, ALSA where none does and `alsaHasDevices` (a sound card is
// there), or the one chosen by name (SoundSystemChoice.h). The choice is
// made again at each open, list and watch, so a server that starts or stops
// later is found. A server that answers but fails (refuses a client, does
// not answer in time) is reported as such, not passed over for ALSA, which
// would then fight it for the card; and where ALSA has no card either, the
// missing server is what is reported.
std::shared_ptr<SoundBackend> makeChosenSoundBackend(std::shared_ptr<SoundBackend> server,
                                                     std::shared_ptr<SoundBackend> alsa,
                                                     std::function<bool()> alsaHasDevices);

}  // namespace nativeaudio::platform
