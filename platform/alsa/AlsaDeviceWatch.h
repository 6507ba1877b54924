#pragma once

#include <memory>

#include "platform/SoundDevices.h"

namespace nativeaudio::platform::alsa {

// Starts a watch of the sound cards: a thread that follows /dev/snd with
// inotify (a card's control device, controlC<n>, appears when it is plugged
// in and goes when it is removed) and, where /dev/snd is missing, waits for
// it to appear. Each card that comes or goes is told as ListChanged. ALSA
// itself tells nothing of changes to its configuration (a new default in
// .asoundrc) or of the devices behind a plugin (a sound server's sinks):
// those are not reported. WatchLost is never told.
SoundResult watchAlsaDevices(SoundDeviceListener listener, std::unique_ptr<SoundDeviceWatch>& watch);

}  // namespace nativeaudio::platform::alsa
