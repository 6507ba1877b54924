#pragma once

#include <cstdint>

#include "platform/WaveFormat.h"

// Fixed settings of the ALSA backend.
namespace nativeaudio::platform::alsa {

inline constexpr const char* LibraryName = "libasound.so.2";
// The device opened when none is chosen: the configuration's default PCM,
// which goes through the plug layer (rate, format and channel conversion).
inline constexpr const char* DefaultDeviceName = "default";

// Periods of 10 ms: short enough that a write or read wakes often enough to
// keep a speech stream's latency near that of a sound server (the engines
// move 45 ms buffers), long enough that a loaded machine is not woken a
// thousand times a second per stream.
inline constexpr std::uint32_t PeriodFrames = SpeechSampleRate / 100;
// Playback holds 8 periods (80 ms): more than one engine buffer (45 ms) plus
// a scheduling hiccup, so the device never runs dry between two writes, and
// little enough that a pause or a drain is heard at once.
inline constexpr std::uint32_t PlaybackPeriods = 8;
// Capture asks for a ring of 4 s (400 periods) and takes what the device
// gives (a card through the plug layer often less): reads take the sound as
// soon as it is there, so the size costs no latency, and a reader held up for
// seconds (a stopped process, a loaded machine) finds the sound kept, as a
// sound server keeps a backlog for its clients, instead of an overrun.
inline constexpr std::uint32_t CapturePeriods = 400;

// Bounds of every wait on the device. A device that gives nothing for this
// long while it runs counts as stalled (TimedOut).
inline constexpr std::uint32_t StallTimeoutMs = 2000;
// A gap this long between two looks at a device means the caller (or the
// whole process) was held up, not the device: the stall check starts again.
inline constexpr std::uint32_t StallGapMs = 500;
// Closing a device that a plugin holds up (a frozen server behind the pulse
// plugin) is given this long on a thread of its own before it is left to end
// by itself.
inline constexpr std::uint32_t CloseTimeoutMs = 2000;

// Bounds of the calls into a device: a pause or resume, which callers wait
// for, 0.5 s, and 0.3 s of waiting for another call on the same stream;
// other calls 2 s. A call that does not come back in time leaves the stream
// failed with TimedOut.
inline constexpr std::uint32_t PauseTimeoutMs = 500;
inline constexpr std::uint32_t ControlWaitMs = 300;
inline constexpr std::uint32_t CallTimeoutMs = 2000;

// How often the device watch looks at the card list besides what the kernel
// tells about /dev/snd (where the folder is missing or cannot be watched).
inline constexpr std::uint32_t CardPollMs = 1000;

}  // namespace nativeaudio::platform::alsa
