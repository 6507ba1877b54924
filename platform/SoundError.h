#pragma once

#include <cstddef>
#include <cstdint>
#include <string>
#include <string_view>

namespace nativeaudio::platform {

// Result of every sound-device operation: 0 for success, otherwise one of the
// SoundError codes, whose sentence soundErrorText() gives.
using SoundResult = std::uint32_t;

enum class SoundError : SoundResult {
    None = 0,
    Unspecified = 1,
    NoDevice = 2,    // no default device of that kind
    DeviceBusy = 3,  // already open
    NotOpen = 4,     // operation on a device that is not open
    NoDriver = 5,    // no sound system installed
    OutOfMemory = 6,
    NotSupported = 7,        // operation not available on this device
    BadFormat = 8,           // format other than 16 kHz 16-bit mono PCM
    StillPlaying = 9,        // buffer still held by the device
    Unprepared = 10,         // buffer handed over without prepare
    InvalidParameter = 11,   // null data, zero length, ...
    ServerUnreachable = 12,  // no sound server answered
    ServerLost = 13,         // the sound server went away while in use
    TimedOut = 14,           // the sound server did not answer in time
    Cancelled = 15,          // an open given up because the operation was stopped
    DeviceRemoved = 16,      // the chosen device went away while in use
    ServerRefused = 17,      // the sound server closed a new connection (it serves all the clients it can)
};

constexpr SoundResult toResult(SoundError error) noexcept {
    return static_cast<SoundResult>(error);
}

// The last code that has a sentence of its own.
inline constexpr SoundError LastSoundError = SoundError::ServerRefused;

inline constexpr SoundResult SoundOk = 0;

// A sound operation that failed for a reason of the system's (the process is
// out of file descriptors): this flag and the system's error code, whose text
// is the system's own (systemErrorText).
inline constexpr SoundResult SystemErrorFlag = 0x40000000u;
// The system's code below the flag: errno and GetLastError values fit in it.
inline constexpr SoundResult SystemErrorCodeMask = 0xffffu;

constexpr SoundResult systemErrorResult(int code) noexcept {
    return SystemErrorFlag | (static_cast<SoundResult>(code) & SystemErrorCodeMask);
}

constexpr bool isSystemErrorResult(SoundResult result) noexcept {
    return (result & ~SystemErrorCodeMask) == SystemErrorFlag;
}

// Longest text soundErrorText() returns; callers keep it in 257 bytes.
inline constexpr std::size_t MaxSoundErrorTextLength = 256;

// A clear sentence for every code, unknown codes included: the sound system's
// own words where it has them (see SoundBackend::errorText), else the layer's.
std::string soundErrorText(SoundResult code);

// The same for an operation on the device `deviceId` (see SoundDevices.h):
// the text names the device; for the empty identifier (the default device)
// it is soundErrorText(code).
std::string soundErrorText(SoundResult code, std::string_view deviceId);

}  // namespace nativeaudio::platform
