#include "devices/WaveRecorder.h"

#include <algorithm>
#include <chrono>
#include <limits>

#include "devices/DeviceOpening.h"

namespace nativeaudio {

namespace {

using platform::SoundOk;
using platform::SoundResult;
using platform::WaitResult;

// bytesRecorded of a buffer handed to the device and not yet given back: the
// device stores the true count last when it gives the buffer back, so any
// other value means the give-back is complete.
constexpr std::uint32_t NotGivenBack = std::numeric_limits<std::uint32_t>::max();

constexpr int DeviceWake = 0;
constexpr int ControlWake = 1;

}  // namespace

SoundResult WaveRecorder::open() noexcept {
    return openEngineDevice(device, operation.recordDeviceId(), deviceEvent, operation.recordCancelSignal(), buffers,
                            CaptureBufferBytes, queue);
}

void WaveRecorder::close() noexcept {
    // A device that failed on its own has had its text reported; the errors
    // of resetting and closing it are part of that failure, not new ones.
    const bool reportTeardown = device.failure() == SoundOk;
    if (device.isOpen()) {
        if (const SoundResult code = device.reset(); code != SoundOk) {
            device.close();
            if (reportTeardown) {
                queue.setCaptureError(code, operation.recordDeviceId());
            }
        }
    }
    if (device.isOpen()) {
        if (const SoundResult code = device.close(); code != SoundOk && reportTeardown) {
            queue.setCaptureError(code, operation.recordDeviceId());
        }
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
        if (device.isOpen()) {
            device.close();
        }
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
            currentBuffer = 0;
            deviceEvent.reset();
            if (const SoundResult code = startCycle(); code != SoundOk) {
                return failCycle(code);
            }
        }
        startDevice = true;
        deliveryLoop();
        if (operation.recordStopRequested() && !operation.hasFailed() && keepsHeldSound()) {
            deliverHeldSound();
        }
        if (const SoundResult code = device.reset(); code != SoundOk) {
            if (pauseRefused(code)) {
                startDevice = false;  // the device still records into its buffers
                continue;
            }
            // A device that failed on its own has had its text reported.
            const bool reportReset = device.failure() == SoundOk;
            device.close();
            if (reportReset) {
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
    pendingCount = 0;
    cycleStart = std::chrono::steady_clock::now();
    // The device is started before the buffers are handed over, so they are
    // filled from buffer 0 on, matching the ring order of the delivery.
    if (const SoundResult code = device.start(); code != SoundOk) {
        return code;
    }
    for (std::size_t i = 0; i < CaptureBufferCount; ++i) {
        if (const SoundResult code = device.prepare(buffers[i]); code != SoundOk) {
            return code;
        }
        buffers[i].bytesRecorded.store(NotGivenBack);
        if (const SoundResult code = device.addBuffer(buffers[i]); code != SoundOk) {
            return code;
        }
    }
    return SoundOk;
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
    // costs one more look, never a second reset. The time-out only lets a
    // failure elsewhere be seen while the device is silent.
    while (!paused.load() && !operation.recordStopRequested()) {
        const int woke = platform::waitAny({&deviceEvent, &controlEvent}, FailureCheckMs);
        if (operation.hasFailed()) {
            operation.requestRecordStop();
            return;
        }
        if (woke != ControlWake && !deliverReturnedBuffers() && deviceFailed()) {
            return;
        }
    }
    // Buffers the device gave back full before a pause are kept; the reset
    // that follows drops only the one it was filling.
    if (paused.load()) {
        deliverReturnedBuffers();
    }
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
        if (left <= 0 || buffersTaken >= captured || device.failure() != SoundOk) {
            return;
        }
        if (deliverReturnedBuffers()) {
            continue;
        }
        const bool backlogComing = captured - buffersTaken > HeldBacklogBlocks;
        const std::uint32_t wait = backlogComing
                                       ? static_cast<std::uint32_t>(std::min<std::int64_t>(left, HeldBacklogWaitMs))
                                       : HeldSoundWaitMs;
        if (deviceEvent.wait(wait) == WaitResult::TimedOut && !backlogComing) {
            return;
        }
    }
}

bool WaveRecorder::deliverReturnedBuffers() noexcept {
    handBackPending();
    bool delivered = false;
    for (std::size_t pass = 0; pass < CaptureBufferCount; ++pass) {
        platform::WaveBuffer& buffer = buffers[currentBuffer];
        const std::uint32_t recorded = buffer.bytesRecorded.load();
        if (recorded == NotGivenBack) {
            break;
        }
        // A buffer given back partly filled carries a gap; its sound is dropped.
        if (recorded >= CaptureBufferBytes) {
            ++buffersTaken;
            awaitRoomWhileTaken();
            queue.pushBlock(buffers.samples(currentBuffer));
            const std::int32_t blocks = queue.countBlock();
            queue.updateTime(blocks);
            delivered = true;
        }
        pendingList[pendingCount++] = currentBuffer;
        handBackPending();
        currentBuffer = (currentBuffer + 1) % CaptureBufferCount;
    }
    return delivered;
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

void WaveRecorder::handBackPending() noexcept {
    // A refused hand-over is no error: the buffer stays pending and is offered
    // again at the next wake-up.
    std::size_t accepted = 0;
    while (accepted < pendingCount) {
        platform::WaveBuffer& buffer = buffers[pendingList[accepted]];
        buffer.bytesRecorded.store(NotGivenBack);
        if (device.addBuffer(buffer) != SoundOk) {
            break;
        }
        ++accepted;
    }
    for (std::size_t i = accepted; i < pendingCount; ++i) {
        pendingList[i - accepted] = pendingList[i];
    }
    pendingCount -= accepted;
}

bool WaveRecorder::deviceFailed() noexcept {
    const SoundResult failure = device.failure();
    if (failure == SoundOk) {
        return false;
    }
    queue.setCaptureError(failure, operation.recordDeviceId());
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
