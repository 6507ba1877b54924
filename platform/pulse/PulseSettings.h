#pragma once

#include <cstdint>

#include "platform/WaveFormat.h"

// Fixed settings of the PulseAudio backend.
namespace nativeaudio::platform::pulse {

inline constexpr const char* LibraryName = "libpulse.so.0";
inline constexpr const char* ClientName = "nativeaudio";
inline constexpr const char* CaptureStreamName = "speech capture";
inline constexpr const char* PlaybackStreamName = "speech playback";
inline constexpr const char* DefaultSourceName = "@DEFAULT_SOURCE@";
inline constexpr const char* DefaultSinkName = "@DEFAULT_SINK@";

// Bounds of every wait on the server.
inline constexpr std::uint32_t ConnectTimeoutMs = 2500;
inline constexpr std::uint32_t OperationTimeoutMs = 2000;
// A pause or resume of playback, which a caller waits for: shorter, so that
// the caller is never held for a second by a server that stopped answering.
inline constexpr std::uint32_t PauseTimeoutMs = 500;

// Capture is asked for in fragments of one 45 ms capture buffer: a source
// that runs at the latency its client asks for then sends one packet per
// buffer (the server sends smaller ones when its source runs faster).
inline constexpr std::uint32_t CaptureFragmentBytes = speechBytesForMs(45);

// Once a capture buffer is full, arriving sound is left unread until shortly
// (this many ms) before the next one can be full, instead of being read at
// every packet the server sends: with a low-latency source that is hundreds
// of wake-ups a second. The next buffer then fills from what has gathered and
// the packets that follow, so reading never falls behind the source.
inline constexpr std::uint32_t CaptureReadEarlyMs = 5;

// Playback: the server requests sound in whole 15 ms codec frames and keeps
// two frames at the device. A latency-adjusting stream's target is split into
// twice the request as a safety margin, then half device latency and half
// stream buffer (both PulseAudio and PipeWire's service do so), so the target
// is 2 x (request + device latency): 90 ms from "written" to "heard". On
// PipeWire the device latency becomes the stream's node latency, which sets
// the cycle of the whole audio graph while it plays: 30 ms leaves a desktop's
// graph at its default cycle (1024 samples at 44.1 or 48 kHz) instead of
// driving it to a few milliseconds. Writes may go beyond the target. Playback
// starts as soon as one sample is there.
inline constexpr std::uint32_t PlaybackRequestMs = 15;
inline constexpr std::uint32_t PlaybackDeviceLatencyMs = 30;
inline constexpr std::uint32_t PlaybackTargetBytes =
    speechBytesForMs(2 * (PlaybackRequestMs + PlaybackDeviceLatencyMs));
inline constexpr std::uint32_t PlaybackRequestBytes = speechBytesForMs(PlaybackRequestMs);
inline constexpr std::uint32_t PlaybackPrebufBytes = SpeechBytesPerSample;

// How often a playing stream asks the server how far it has played.
inline constexpr std::uint32_t ProgressPollUsec = 10000;
// Progress checks without the server reading anything, sound waiting, after
// which a playback is drained to play out what it holds (100 ms).
inline constexpr int HeldBackChecks = 10;

}  // namespace nativeaudio::platform::pulse
