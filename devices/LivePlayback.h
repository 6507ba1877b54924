#pragma once
// The live playback engine: a thread of its own pulls speech from a jitter buffer at the
// speaker's pace and writes it in 10-ms blocks, keeping only a few of them queued at the
// device, so that what is heard lags the network by the jitter buffer's delay plus a small
// device margin. A pull's time is when it is made: the device margin stays about constant
// (a few blocks), so the buffer steers its own delay to the network's jitter alone.
//
// Written on the platform's WaveOut with four small buffers; the whole device side lies in
// this engine, so a playback stream of another kind replaces it here alone.

#include <atomic>
#include <cstdint>
#include <memory>
#include <string>

#include "platform/SoundError.h"
#include "platform/Thread.h"

namespace nativeaudio::jitter {
class JitterBuffer;
}

namespace nativeaudio {

class LivePlayback {
public:
    // Samples of one block written to the device: 10 ms.
    static constexpr std::uint32_t BlockSamples = 160;
    // Blocks the engine keeps at the device at most.
    static constexpr std::uint32_t BlocksQueued = 4;

    explicit LivePlayback(std::shared_ptr<jitter::JitterBuffer> buffer) noexcept;
    // Stops the engine (see stop()).
    ~LivePlayback();
    LivePlayback(const LivePlayback&) = delete;
    LivePlayback& operator=(const LivePlayback&) = delete;

    // Opens the speaker `deviceId` names (empty: the default one) and starts the playback
    // thread. Blocks for the opening, bounded by the sound system's timeouts. 0, or the
    // sound code of the failure (DeviceBusy when already started; OutOfMemory when the
    // thread or its memory could not be had); nothing runs after a failure.
    platform::SoundResult start(const std::string& deviceId) noexcept;

    // Ends the playback thread and closes the device; waits for it at most a few seconds
    // (a sound server that does not answer), then lets it end on its own. Harmless when
    // not started or stopped already.
    void stop() noexcept;

    // 0 while the device plays (or before start); the sound code once it failed on its own
    // (the server went away, the device was removed), after which the thread has ended.
    platform::SoundResult failure() const noexcept;

    // Milliseconds of sound written to the device and not yet heard, as of the last block.
    std::int32_t deviceDelayMs() const noexcept;

    // The clock of the pulls, in milliseconds: frames put into the jitter buffer take their
    // arrival time from it.
    static std::int64_t clockMs() noexcept;

    // Blocks written since start.
    std::uint64_t blocksWritten() const noexcept;

    struct Run;  // the thread's state, shared with the thread until it ends

private:
    std::shared_ptr<jitter::JitterBuffer> buffer_;
    std::shared_ptr<Run> run_;            // start() and stop() only, from one thread at a time
    std::atomic<Run*> started_{nullptr};  // what other threads read, once started
    platform::Thread thread_;
};

}  // namespace nativeaudio
