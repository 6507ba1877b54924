#pragma once

#include <cstddef>
#include <cstdint>
#include <span>

#include "platform/Event.h"
#include "platform/SoundError.h"
#include "platform/SoundStreamTypes.h"

namespace nativeaudio::platform {

// An open capture device in the speech format (16 kHz, 16-bit, mono), read in
// whole buffers. Opened by SoundBackend::openCapture; closed by close() or
// the destructor.
//
// Threads: read, start, stop and close are called by one thread at a time
// (the capture engine's); failure() may be called from any thread at any
// time. Nothing here waits without a bound: a sound server that stops
// answering makes a call fail with TimedOut (requests: at most 2 s), one that
// went away with ServerLost, a chosen device that went away with
// DeviceRemoved.
//
// Errors: every call returns 0 or a SoundResult. Once the stream has failed
// on its own (see failure()) every call but close() returns that code. After
// close() every call but close() returns NotOpen.
class CaptureStream {
public:
    virtual ~CaptureStream() = default;

    // Starts recording; sound that arrived before is not kept. Starting a
    // running stream does nothing. Bounded (2 s on a server).
    virtual SoundResult start() = 0;

    // Waits at most `timeoutMs` until a whole buffer of sound (buffer.size()
    // bytes, a multiple of 2) is there, then copies it into `buffer` in the
    // order it was recorded: `outcome` is Ready. A buffer is only ever filled
    // whole: a part recorded before the time ran out stays in the stream for
    // the next read.
    //
    // Sound recorded while no read waits is kept: a sound server keeps it up
    // to its stream's limit, other systems at least the layout's blockCount
    // blocks; a read after a hold-up takes the kept sound at once, never at
    // the pace it was recorded. What was lost for lack of room is simply not
    // there (no silence is inserted for it).
    //
    // TimedOut: `timeoutMs` ran out (0 only looks). Woken: `wake` (when not
    // null) was signalled; the stream may consume the signal of an
    // auto-reset event, so callers keep their state in flags and use the
    // event only to wake the reader. It notices the signal within
    // StreamWakeLatencyMs. Neither takes any sound.
    //
    // Before start() and after stop() nothing comes: the read waits and ends
    // TimedOut (or Woken).
    //
    // Returns 0 (see outcome), the failure code when the stream fails before
    // or during the wait (within a second of a lost server), InvalidParameter
    // for an empty or odd-sized buffer.
    virtual SoundResult read(std::span<std::byte> buffer, std::uint32_t timeoutMs, Event* wake,
                             StreamWait& outcome) = 0;

    // Stops recording at once and drops all it holds, a part recorded into no
    // whole buffer included; start() begins again. Stopping a stopped stream
    // does nothing. Bounded (2 s on a server).
    virtual SoundResult stop() = 0;

    // Ends the stream and frees the device. Whatever it returns, the stream
    // is closed afterwards. Bounded.
    virtual SoundResult close() = 0;

    // 0 while the stream works; the code of its failure once it failed on its
    // own: ServerLost (a sound server within a second of going away, whether
    // the stream runs or is stopped), DeviceRemoved (a chosen device went
    // away), TimedOut (a system that tells nothing: a running stream that
    // delivered nothing for 2 s). Any thread, at once.
    virtual SoundResult failure() const = 0;
};

}  // namespace nativeaudio::platform
