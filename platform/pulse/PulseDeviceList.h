#pragma once

#include <vector>

#include "platform/Event.h"
#include "platform/pulse/PulseConnection.h"
#include "platform/SoundDevices.h"

namespace nativeaudio::platform::pulse {

// Asks the server of `connection` (connected) for its sources (Input) or
// sinks (Output) and its defaults: two requests, each bounded like every
// other; Cancelled once `cancel` (when given) is signalled.
SoundResult listPulseDevices(PulseConnection& connection, WaveDirection direction,
                             std::vector<SoundDeviceInfo>& devices, Event* cancel = nullptr);

}  // namespace nativeaudio::platform::pulse
