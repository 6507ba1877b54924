#pragma once

#include <cstddef>
#include <cstdint>

namespace nativeaudio {

// A playback's volume, applied by the engine to the decoded samples before
// they go to the device: a linear factor of the amplitude from 0.0 to 1.0,
// held as a gain of 1/32768 steps. The library scales the samples itself
// rather than asking the sound system for a stream volume: sound servers
// keep a stream volume that an application sets and give it to its later
// streams (PipeWire's session manager and PulseAudio's stream restore do),
// so one player's volume would become every later playback's, NativeAudio's
// included.

// The gain that leaves the samples as they are, bit for bit.
inline constexpr std::int32_t FullVolumeGain = 1 << 15;

// The gain for `linear`, clamped to 0.0..1.0; NaN (no volume set) is full volume.
std::int32_t volumeGain(float linear) noexcept;

// samples[i] := samples[i] x gain / 32768, rounded to the nearest (halves up).
void applyVolumeGain(std::int16_t* samples, std::size_t count, std::int32_t gain) noexcept;

}  // namespace nativeaudio
