#pragma once

#include <cstdint>

namespace nativeaudio::platform {

// Which way sound goes: recorded (Input, capture) or played (Output).
enum class WaveDirection { Input, Output };

// How a bounded wait of a stream (CaptureStream::read, PlaybackStream::awaitRoom)
// ended when the stream did not fail: a failure is the call's SoundResult.
enum class StreamWait {
    Ready,     // what was waited for is there (a whole buffer read, room to write)
    TimedOut,  // the time given ran out first; nothing was taken or changed
    Woken,     // the caller's wake event was signalled first; nothing taken or changed
};

// The longest a stream takes to notice a signalled wake event while it waits.
inline constexpr std::uint32_t StreamWakeLatencyMs = 10;

// The shape of a stream's buffering, given when it is opened.
//
// Capture: the sound system hands sound over in pieces of blockBytes (the
// size of one read), and holds at least blockCount of them for a reader that
// is late; a sound server may hold more (up to its stream's limit).
//
// Playback: a write is at most blockBytes, and at most blockCount writes
// and totalBytes() bytes written and not yet played are held (a backend that
// counts bytes alone, as a ring buffer does, may hold more, shorter writes).
// Room comes back as the sound before it is played, not when it was copied.
struct StreamLayout {
    std::uint32_t blockBytes = 0;
    std::uint32_t blockCount = 0;

    constexpr std::uint32_t totalBytes() const noexcept { return blockBytes * blockCount; }
};

// The steps of opening a device, in order: finding out whether there is a
// device at all (Count), checking the chosen or default one (Caps), opening
// the stream (Open). A failure says which step it came from: the engines
// report "no sound driver" for a failure at Count.
enum class OpenStep { Count, Caps, Open };

}  // namespace nativeaudio::platform
