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


// Capture arrives in 15 ms fragments, a third of a 45 ms capture buffer, so
// buffers fill on fragment boundaries and come back at their own pace.
inline constexpr std::uint32_t CaptureFragmentBytes = speechBytesForMs(15);

// Playback: a small target latency keeps the gap between "consumed by the
// server" and "heard" short; writes may go far beyond it. Playback starts as
// soon as one sample is there.
inline constexpr std::uint32_t PlaybackTargetBytes = speechBytesForMs(40);
inline constexpr std::uint32_t PlaybackPrebufBytes = SpeechBytesPerSample;

// How often a playing stream asks the server how far it has played.
inline constexpr std::uint32_t ProgressPollUsec = 10000;

}  // namespace nativeaudio::platform::pulse
