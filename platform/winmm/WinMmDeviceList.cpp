/*
 * Lists the WinMM wave devices for one direction and maps a listed id back to a device number. The
 * list starts with the wave mapper, marked default, when its caps can be read, followed by each
 * readable numbered device with the id "number:name". winMmDeviceNumber prefers a device whose
 * number and name both match that id, and otherwise takes the first device with the same name, so
 * an id can still find its device after the numbering changes.
 */
#include "platform/winmm/WinMmDeviceList.h"

#include <string>

#include "platform/win32/WideText.h"

namespace nativeaudio::platform {

namespace {

// One device's name and channels, either direction.
struct DeviceCaps {
    std::wstring name;
    WORD channels = 0;
};

bool capsOf(WaveDirection direction, UINT number, DeviceCaps& caps) {
    if (direction == WaveDirection::Input) {
        WAVEINCAPSW in{};
        if (::waveInGetDevCapsW(number, &in, sizeof(in)) != MMSYSERR_NOERROR) {
            return false;
        }
        caps = {in.szPname, in.wChannels};
        return true;
    }
    WAVEOUTCAPSW out{};
    if (::waveOutGetDevCapsW(number, &out, sizeof(out)) != MMSYSERR_NOERROR) {
        return false;
    }
    caps = {out.szPname, out.wChannels};
    return true;
}

// WinMM tells the formats a device accepts, not the one it runs at (Wine
// accepts every one up to 96 kHz stereo on any device): the rate and sample
// type stay unknown.
SoundDeviceInfo describe(const DeviceCaps& caps) {
    SoundDeviceInfo info;
    info.name = win32::utf8FromWide(caps.name);
    info.channels = caps.channels;
    return info;
}

UINT deviceTotal(WaveDirection direction) {
    return direction == WaveDirection::Input ? ::waveInGetNumDevs() : ::waveOutGetNumDevs();
}

std::string idOf(UINT number, const std::string& name) {
    return std::to_string(number) + ":" + name;
}

}  // namespace

// Appends to devices without clearing what it already holds.
SoundResult listWinMmDevices(WaveDirection direction, std::vector<SoundDeviceInfo>& devices) {
    const UINT total = deviceTotal(direction);
    // With no devices, even the mapper is left out.
    if (total == 0) {
        return SoundOk;
    }
    DeviceCaps caps;
    if (capsOf(direction, WAVE_MAPPER, caps)) {
        SoundDeviceInfo mapper = describe(caps);
        mapper.id = WinMmMapperId;
        mapper.isDefault = true;
        devices.push_back(std::move(mapper));
    }
    for (UINT number = 0; number < total; ++number) {
        if (capsOf(direction, number, caps)) {
            SoundDeviceInfo device = describe(caps);
            device.id = idOf(number, device.name);
            devices.push_back(std::move(device));
        }
    }
    return SoundOk;
}

SoundResult winMmDeviceNumber(WaveDirection direction, std::string_view deviceId, UINT& number) {
    // An empty id selects the mapper, as the mapper's own id does.
    if (deviceId.empty() || deviceId == WinMmMapperId) {
        number = WAVE_MAPPER;
        return SoundOk;
    }
    const std::size_t colon = deviceId.find(':');
    // An id without a colon is taken as a bare name.
    const std::string_view name = colon == std::string_view::npos ? deviceId : deviceId.substr(colon + 1);
    const UINT total = deviceTotal(direction);
    bool named = false;
    DeviceCaps caps;
    for (UINT candidate = 0; candidate < total; ++candidate) {
        if (!capsOf(direction, candidate, caps) || win32::utf8FromWide(caps.name) != name) {
            continue;
        }
        // Example: id "2:Speakers" with Speakers at numbers 1 and 2 returns 2; if Speakers is now
        // only at 1, it returns 1.
        if (idOf(candidate, std::string(name)) == deviceId) {
            number = candidate;  // the very device listed
            return SoundOk;
        }
        if (!named) {
            number = candidate;
            named = true;
        }
    }
    // NoDevice when no readable device has that name.
    return named ? SoundOk : toResult(SoundError::NoDevice);
}

}  // namespace nativeaudio::platform
