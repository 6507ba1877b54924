#pragma once

#include <cstddef>
#include <cstdint>
#include <span>

#include "platform/Event.h"
#include "platform/SoundError.h"
#include "platform/SoundStreamTypes.h"

namespace nativeaudio::platform {

// An open playback device in the speech format (16 kHz, 16-bit, mono),
// written in blocks. Opened by SoundBackend::openPlayback with a
// StreamLayout that bounds what it holds; closed by close() or the
// destructor. Playback starts as soon as sound is written (unless paused).
//
// Threads: awaitRoom, write, unplayedBytes, drain, reset and close are called
// by one thread at a time (the playback engine's). pause(), resume() and
// failure() may be called from any thread at any time, also while that
// thread waits in awaitRoom. Nothing here waits without a bound: a sound
// server that stops answering makes a call fail with TimedOut (requests: at
// most 2 s; pause and resume: 0.5 s), one that went away with ServerLost, a
// chosen device that went away with DeviceRemoved.
//
// Errors: every call returns 0 or a SoundResult. Once the stream has failed
// on its own (see failure()) every call but close() returns that code. After
// close() every call but close() returns NotOpen.
class PlaybackStream {
public:
    virtual ~PlaybackStream() = default;

    // Waits at most `timeoutMs` until `bytes` (at most the layout's
    // blockBytes) can be written without exceeding what the stream holds
    // (see StreamLayout): `outcome` is Ready. Room comes back as the sound is played, not when it was copied.
    // TimedOut: the time ran out (0 only looks; always while paused with the
    // stream full). Woken: `wake` (when not null) was signalled; the stream
    // may consume the signal of an auto-reset event and notices it within
    // StreamWakeLatencyMs. Returns 0 (see outcome), the failure code when the
    // stream fails before or during the wait, InvalidParameter for more than
    // blockBytes.
    virtual SoundResult awaitRoom(std::uint32_t bytes, std::uint32_t timeoutMs, Event* wake, StreamWait& outcome) = 0;

    // Queues `data` (a multiple of 2 bytes, at most blockBytes) behind what
    // was written before, all of it, without waiting: call it after awaitRoom
    // found room for it. StillPlaying when there is no room (nothing
    // written), InvalidParameter for an empty, odd-sized or too long block.
    // The caller may reuse `data` once it returns.
    virtual SoundResult write(std::span<const std::byte> data) = 0;

    // Bytes written that have not been heard yet, from what the stream knows
    // now (no wait on a server): 0 once everything written has been played,
    // or thrown away by reset(). Played means heard: a server's read position
    // less the device's latency, and everything once a drain was confirmed.
    virtual SoundResult unplayedBytes(std::uint64_t& bytes) = 0;

    // Halts playback where it is, what is written kept. Bounded to 0.5 s on a
    // server, and to ControlWaitMs of waiting for another call on the stream;
    // a pause the server did not confirm in time is taken back once it
    // answers, so the stream stays as its caller was told. Pausing a paused
    // stream does nothing.
    virtual SoundResult pause() = 0;
    // Continues after pause(), bounded as pause(); harmless when not paused.
    virtual SoundResult resume() = 0;

    // Asks the device to play out everything written, however short its last
    // part (a server that plays in whole cycles would keep it back), and
    // returns at once; unplayedBytes() falls to 0 as it is played. Writing
    // after a drain starts a new one. Bounded (2 s on a server).
    virtual SoundResult drain() = 0;

    // Stops at once and throws away everything not played; unplayedBytes()
    // is 0 afterwards, the stream stays paused when it was. Bounded.
    virtual SoundResult reset() = 0;

    // Ends the stream and frees the device; what was not played is lost
    // (drain and wait for unplayedBytes() == 0 first). Whatever it returns,
    // the stream is closed afterwards. Bounded.
    virtual SoundResult close() = 0;

    // 0 while the stream works; the code of its failure once it failed on its
    // own: ServerLost (a sound server, within a second of going away, whether
    // the stream plays or is paused), DeviceRemoved (a chosen device went
    // away), TimedOut (a system that tells nothing: a playing stream whose
    // sound did not move for 2 s). Any thread, at once.
    virtual SoundResult failure() const = 0;
};

}  // namespace nativeaudio::platform
