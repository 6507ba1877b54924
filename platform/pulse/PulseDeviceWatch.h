#pragma once

#include <memory>

#include "platform/pulse/PulseConnection.h"
#include "platform/SoundDevices.h"

namespace nativeaudio::platform::pulse {

// Starts a watch on a connection of its own, subscribed to the server's
// source, sink and server events: sources and sinks that come or go, and
// changes of the server (its defaults) are told as ListChanged; a lost
// connection as WatchLost, once.
SoundResult watchPulseDevices(const PulseLibrary& library, SoundDeviceListener listener,
                              std::unique_ptr<SoundDeviceWatch>& watch);

}  // namespace nativeaudio::platform::pulse
