#pragma once

#include <array>
#include <chrono>
#include <atomic>
#include <cstddef>
#include <cstdint>
#include <limits>
#include <memory>

#include "devices/DeviceBuffers.h"
#include "platform/Event.h"
#include "platform/SoundError.h"
#include "platform/CaptureStream.h"
#include "platform/WaveFormat.h"
#include "queues/AudioConstants.h"
#include "queues/Operation.h"
#include "queues/RecordQueue.h"

namespace nativeaudio {

// The capture engine: records from the default input device in blocks of 720
// samples (four 1440-byte buffers, 180 ms ahead of the engine) and pushes them
// into the RecordQueue. Runs on the capture thread, which owns it; Java
// threads reach it through the controller to pause, resume and stop it.
//
// Pause resets the device (the partly filled buffer is lost) and waits for a
// resume or stop request; resume restarts the device from buffer 0.
//
// A block that finds the queue full is dropped there and counted as time; the
// engine waits on no consumer, except where the queue keeps a backlog
// (Backlog::Keep): there it gives a consumer that is taking blocks up to
// RecordRoomWaitMs to make room, a wait that a pause or stop request ends at
// once. A file recording's blocks wait behind the slots instead, and a stop
// of either first delivers what the sound system held (after a stall, seconds
// of it).
class WaveRecorder {
public:
    // The engine of one operation on its queue.
    WaveRecorder(Operation& owner, RecordQueue& operationQueue) noexcept : operation(owner), queue(operationQueue) {}
    ~WaveRecorder() = default;
    WaveRecorder(const WaveRecorder&) = delete;
    WaveRecorder& operator=(const WaveRecorder&) = delete;

    // False when the system could not create the engine's event.
    bool hasEvents() const noexcept { return controlEvent.isValid(); }

    // Opens the default input device and allocates the buffers; 0 or the
    // code of the failure, whose text is then the record queue's error.
    platform::SoundResult open() noexcept;
    // Resets and closes the device and frees the buffers; a failure of that
    // teardown is reported only when the device had not failed already.
    void close() noexcept;
    void freeBuffers() noexcept { buffers.free(); }
    // The capture loop, until a stop request or a failure.
    platform::SoundResult run() noexcept;

    // Requests from other threads; each returns at once. stop() asks the
    // capture loop to end (run() returns once the held sound is delivered).
    void stop() noexcept;
    void pause() noexcept;
    void resume() noexcept;
    bool isPaused() const noexcept { return paused.load(); }

private:
    platform::SoundResult startCycle() noexcept;
    platform::SoundResult failCycle(platform::SoundResult code) noexcept;
    void deliveryLoop() noexcept;
    // Reads what the stream has ready, waiting at most `timeoutMs` for the
    // first block (a pause or stop request ends the wait): true when a block
    // was delivered. `outcome` tells how the last read ended.
    bool deliverReady(std::uint32_t timeoutMs, platform::StreamWait& outcome) noexcept;
    void deliverBlock() noexcept;
    void awaitRoomWhileTaken() noexcept;
    bool keepsHeldSound() noexcept;
    void deliverHeldSound() noexcept;
    std::int64_t blocksCapturedUntil(std::chrono::steady_clock::time_point time) const noexcept;
    bool deviceFailed() noexcept;
    bool streamFailed(platform::SoundResult code) noexcept;
    bool pauseRefused(platform::SoundResult code) noexcept;
    void waitForResume() noexcept;

    // The operation this engine belongs to, and its queue.
    Operation& operation;
    RecordQueue& queue;

    // Auto-reset: it only wakes the engine, whose requests are flags.
    platform::Event controlEvent{platform::Event::ResetMode::Auto};
    // The stream keeps CaptureBufferCount blocks for the engine, which reads
    // one at a time into its buffer.
    DeviceBuffers<1> buffers;
    std::unique_ptr<platform::CaptureStream> device;
    std::atomic<bool> paused{false};
    // The time the device ran before the current cycle, when the current
    // cycle started, and the full buffers taken from it since the start: it
    // cannot have captured more than its running time holds, which bounds
    // what a stop still takes from it.
    std::chrono::steady_clock::duration capturedBefore{};
    std::chrono::steady_clock::time_point cycleStart{};
    std::int64_t buffersTaken = 0;
    // The consumer's count of taken blocks when a wait for room last ran out
    // with none taken: no wait again until it changes.
    std::uint64_t takenWhenIdle = std::numeric_limits<std::uint64_t>::max();
};

// The longest a stop of a recording delivers what the sound system held.
constexpr std::uint32_t stopDrainLimitMs(Backlog backlog) noexcept {
    return backlog == Backlog::Keep ? KeptStopDrainLimitMs : StopDrainLimitMs;
}

// Thread entry of a recording: creates and registers the recorder, waits up to
// 500 ms for the record file (or a stop request), runs the engine unless the
// operation was stopped or has failed, stops the file thread, finishes the
// record queue and signals recordDoneEvent.
void captureThread(Operation& operation, RecordQueue& queue, Registered<WaveRecorder>& registration);

}  // namespace nativeaudio
