#pragma once

#include <memory>

#include "platform/pulse/PulseConnection.h"
#include "platform/SoundDevices.h"

namespace nativeaudio::platform::pulse {

// Starts a watch on a connection of its own, subscribed to the server's
// source, sink and server events: a source or sink that comes or goes is told
// as Added or Removed with its name, a new default as DefaultChanged (one that
// goes before its listing came, as Unknown); a lost connection as WatchLost,
// once. Bounded as a listing: it lists both directions and asks the defaults
// before it returns.
SoundResult watchPulseDevices(const PulseLibrary& library, SoundDeviceListener listener,
                              std::unique_ptr<SoundDeviceWatch>& watch);

}  // namespace nativeaudio::platform::pulse
