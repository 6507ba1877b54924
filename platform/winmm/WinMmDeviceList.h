#pragma once

#include <windows.h>
#include <mmsystem.h>

#include <string_view>
#include <vector>

#include "platform/SoundDevices.h"

namespace nativeaudio::platform {

// Identifier of the WinMM mapper, listed first and as the default.
inline constexpr std::string_view WinMmMapperId = "mapper";

// The mapper, then every device WinMM numbers, "index:name" each.
SoundResult listWinMmDevices(WaveDirection direction, std::vector<SoundDeviceInfo>& devices);

// The number to open `deviceId` by: WAVE_MAPPER for the empty identifier or
// the mapper's, else the listed device's index when its name still matches
// (the numbers shift when devices come and go), else the index of the device
// of that name; NoDevice when there is none.
SoundResult winMmDeviceNumber(WaveDirection direction, std::string_view deviceId, UINT& number);

}  // namespace nativeaudio::platform
