#include "devices/WaveRecorder.h"

#include <algorithm>
#include <chrono>
#include <limits>

#include "devices/DeviceOpening.h"

namespace nativeaudio {

namespace {

using platform::SoundOk;
using platform::SoundResult;
using platform::StreamWait;

}  // namespace

SoundResult WaveRecorder::open() noexcept {
    return openEngineStream(device, operation.recordDeviceId(), operation.recordCancelSignal(), CaptureBufferCount,
                            buffers, CaptureBufferBytes, queue);
}

void WaveRecorder::close() noexcept {
    if (device) {
        // A device that failed on its own has had its text reported; the
        // errors of stopping and closing it are part of that failure, not new
        // ones.
        const bool reportTeardown = device->failure() == SoundOk;
        SoundResult code = device->stop();
        const SoundResult closed = device->close();
        if (code == SoundOk) {
            code = closed;
        }
        if (code != SoundOk && reportTeardown) {
            queue.setCaptureError(code, operation.recordDeviceId());
        }
        device.reset();
    }
    freeBuffers();
}

SoundResult WaveRecorder::run() noexcept {
    queue.restartBlockCount();
    operation.recordingStarted();
    // The file thread encodes what the engine delivers; a backlog it has not
    // encoded yet (after a stall) waits behind the slots rather than being
    // dropped, and the engine never waits for it.
    if (operation.hasFileThread()) {
        queue.openBacklog();
    }
    if (const SoundResult code = open(); code != SoundOk) {
        device.reset();
        freeBuffers();
        // A stop during the opening gave it up: nothing failed.
        if (code != platform::toResult(platform::SoundError::Cancelled)) {
            operation.fail();
        }
        operation.requestRecordStop();
    }
    bool startDevice = true;
    while (!operation.recordStopRequested()) {
        if (startDevice) {
            if (const SoundResult code = startCycle(); code != SoundOk) {
                return failCycle(code);
            }
        }
        startDevice = true;
        deliveryLoop();
        if (operation.recordStopRequested() && !operation.hasFailed() && keepsHeldSound()) {
            deliverHeldSound();
        }
        if (const SoundResult code = device->stop(); code != SoundOk) {
            if (pauseRefused(code)) {
                startDevice = false;  // the device still records
                continue;
            }
            // A device that failed on its own has had its text reported.
            const bool reportStop = device->failure() == SoundOk;
            device->close();
            device.reset();
            freeBuffers();
            if (reportStop) {
                queue.setCaptureError(code, operation.recordDeviceId());
            }
            return code;
        }
        capturedBefore += std::chrono::steady_clock::now() - cycleStart;
        if (paused.load()) {
            waitForResume();
        }
    }
    close();
    return SoundOk;
}

SoundResult WaveRecorder::startCycle() noexcept {
    cycleStart = std::chrono::steady_clock::now();
    return device->start();
}

SoundResult WaveRecorder::failCycle(SoundResult code) noexcept {
    close();
    queue.setCaptureError(code, operation.recordDeviceId());
    operation.requestRecordStop();
    return SoundOk;
}

void WaveRecorder::deliveryLoop() noexcept {
    // Until a pause or stop request, a failure or a lost device. Requests are
    // flags and controlEvent only wakes the loop, so a wake left over from a
    // request already handled (a pause and its resume in quick succession)
    // costs one more look, never a second stop. The time-out only lets a
    // failure elsewhere be seen while the device is silent.
    while (!paused.load() && !operation.recordStopRequested()) {
        // A stream that failed ends the read with its code, which stops the
        // recording.
        StreamWait outcome = StreamWait::TimedOut;
        deliverReady(FailureCheckMs, outcome);
        if (operation.hasFailed()) {
            operation.requestRecordStop();
            return;
        }
    }
    // Blocks the device recorded in full before a pause are kept; the stop
    // that follows drops only the one it was filling.
    if (paused.load()) {
        StreamWait outcome = StreamWait::TimedOut;
        deliverReady(0, outcome);
    }
}

bool WaveRecorder::deliverReady(std::uint32_t timeoutMs, StreamWait& outcome) noexcept {
    bool delivered = false;
    for (;;) {
        const SoundResult code =
            device->read({buffers[0].data, CaptureBufferBytes}, delivered ? 0 : timeoutMs, &controlEvent, outcome);
        if (code != SoundOk) {
            streamFailed(code);
            return delivered;
        }
        if (outcome != StreamWait::Ready) {
            return delivered;
        }
        deliverBlock();
        delivered = true;
        if (operation.recordStopRequested()) {
            return delivered;  // the rest is the stop's to keep, within its limits
        }
    }
}

void WaveRecorder::deliverBlock() noexcept {
    ++buffersTaken;
    awaitRoomWhileTaken();
    if (operation.recordStopRequested() && keepsHeldSound()) {
        // A stop came while the block was read: it is part of what the stop
        // keeps, behind the slots, not a block for a full queue to drop.
        queue.openBacklog();
    }
    queue.pushBlock(buffers.samples(0));
    const std::int32_t blocks = queue.countBlock();
    queue.updateTime(blocks);
}

bool WaveRecorder::keepsHeldSound() noexcept {
    return operation.hasFileThread() || queue.backlog() == Backlog::Keep;
}

std::int64_t WaveRecorder::blocksCapturedUntil(std::chrono::steady_clock::time_point time) const noexcept {
    const auto running = capturedBefore + (time - cycleStart);
    return running / std::chrono::milliseconds(RecordBlockMs) + 1;
}

void WaveRecorder::deliverHeldSound() noexcept {
    // A stop keeps what the sound system captured before it: after a stall it
    // may hold seconds of sound, which it hands over as fast as buffers are
    // given to it, and which waits behind the slots for the consumer (the
    // file thread, or Java after the end). Delivered until all that the
    // device's running time can hold was taken, a failure, the limit that
    // keeps the stop within its time, or a buffer that does not come back in
    // time: at once when little is missing, within HeldBacklogWaitMs while a
    // backlog is still coming (the server sends it as the client reads).
    queue.openBacklog();
    const auto stopped = std::chrono::steady_clock::now();
    const std::int64_t captured = blocksCapturedUntil(stopped);
    const auto deadline = stopped + std::chrono::milliseconds(stopDrainLimitMs(queue.backlog()));
    for (;;) {
        const auto left =
            std::chrono::ceil<std::chrono::milliseconds>(deadline - std::chrono::steady_clock::now()).count();
        if (left <= 0 || buffersTaken >= captured) {
            return;
        }
        const bool backlogComing = captured - buffersTaken > HeldBacklogBlocks;
        const std::uint32_t wait = backlogComing
                                       ? static_cast<std::uint32_t>(std::min<std::int64_t>(left, HeldBacklogWaitMs))
                                       : HeldSoundWaitMs;
        StreamWait outcome = StreamWait::TimedOut;
        const SoundResult code = device->read({buffers[0].data, CaptureBufferBytes}, wait, nullptr, outcome);
        if (code != SoundOk) {
            return;
        }
        if (outcome == StreamWait::Ready) {
            deliverBlock();
        } else if (!backlogComing) {
            return;
        }
    }
}

void WaveRecorder::awaitRoomWhileTaken() noexcept {
    // Only for a consumer that keeps the backlog and is taking blocks (a file
    // recording's blocks wait behind the slots); a pause or stop request
    // waits for nothing. A wait that runs out with no block taken means the
    // consumer stopped taking: from then on a full queue drops at once, so
    // the time goes on, until the consumer takes a block again.
    if (queue.backlog() != Backlog::Keep || operation.hasFileThread() || !queue.isFull() || paused.load() ||
        operation.recordStopRequested()) {
        return;
    }
    const std::uint64_t takenBefore = queue.takenBlocks();
    if (takenBefore == takenWhenIdle) {
        return;
    }
    if (!queue.awaitRoom(RecordRoomWaitMs, controlEvent) && queue.takenBlocks() == takenBefore && !paused.load() &&
        !operation.recordStopRequested()) {
        takenWhenIdle = takenBefore;
    }
}

bool WaveRecorder::deviceFailed() noexcept {
    return streamFailed(device->failure());
}

bool WaveRecorder::streamFailed(SoundResult code) noexcept {
    if (code == SoundOk) {
        return false;
    }
    queue.setCaptureError(code, operation.recordDeviceId());
    operation.requestRecordStop();
    return true;
}

bool WaveRecorder::pauseRefused(SoundResult code) noexcept {
    // A pause whose reset the device refuses leaves the recording running:
    // the text is reported once and delivery goes on. A stop or a failure
    // still ends the recording.
    if (!paused.load() || operation.hasFailed() || operation.recordStopRequested()) {
        return false;
    }
    paused.store(false);
    queue.reportDeviceText(code);
    return true;
}

void WaveRecorder::waitForResume() noexcept {
    // A paused device records nothing, but a sound server lost meanwhile is
    // noticed as in a running recording.
    while (paused.load() && !operation.recordStopRequested()) {
        controlEvent.wait(FailureCheckMs);
        if (operation.hasFailed()) {
            operation.requestRecordStop();
            return;
        }
        if (deviceFailed()) {
            return;
        }
    }
}

void WaveRecorder::stop() noexcept {
    // The stop event first: a loop woken by controlEvent always sees the stop.
    paused.store(false);
    operation.requestRecordStop();
    controlEvent.set();
}

void WaveRecorder::pause() noexcept {
    paused.store(true);
    controlEvent.set();
}

void WaveRecorder::resume() noexcept {
    paused.store(false);
    controlEvent.set();
}

void captureThread(Operation& operation, RecordQueue& queue, Registered<WaveRecorder>& registration) {
    {
        WaveRecorder recorder(operation, queue);
        registration.set(&recorder);
        if (!recorder.hasEvents()) {
            queue.setError(MemoryErrorText);
        }
        // The record-file thread makes the file ready once it exists; a buffer
        // recording waits the whole time unless stopped.
        operation.awaitRecordFileOrStop(RecordStartupWaitMs);
        if (!operation.hasFailed() && !operation.recordStopRequested()) {
            recorder.run();
        }
        operation.endFileThread();
        queue.finishOperation();
        registration.set(nullptr);
    }
    operation.recordingEnded();
}

}  // namespace nativeaudio
