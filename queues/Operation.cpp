/*
 * Carries out the hand-over between the controller, the device thread and the file thread of one
 * operation, using atomic flags, manual-reset events and two auto-reset report events. A start
 * runs acceptStart and then threadsStarting; the engine's started call clears the pending start,
 * and engineEnded lets starts through again. A stop arms a done event, signals the matching stop
 * event, then polls for the end until a deadline. The device thread's end instead waits for the
 * file thread without limit.
 */
#include "queues/Operation.h"

#include <chrono>

#include "queues/AudioConstants.h"

namespace nativeaudio {

using platform::WaitResult;

namespace {

bool isSignalled(platform::Event& event) noexcept {
    // Polls without blocking; any result other than a timeout, a failed wait included, counts as
    // set.
    return event.wait(0) != WaitResult::TimedOut;
}

}  // namespace

Operation::Operation() noexcept {
    // No file thread holds the capture back until a start arms the wait.
    recordFileReadyEvent.set();
}

bool Operation::hasEvents() const noexcept {
    for (const platform::Event* event :
         {&recordStopEvent, &recordDoneEvent, &recordFileReadyEvent, &playStopEvent, &playDoneEvent, &playStartEvent,
          &fileStopEvent, &fileDoneEvent, &playRoomEvent, &reportEvent, &reportWakeEvent}) {
        if (!event->isValid()) {
            return false;
        }
    }
    return true;
}

bool Operation::isIdle() const noexcept {
    return !recording.load() && !playing.load() && !startPending.load();
}

bool Operation::acceptStart(Direction direction, const char* fileName, const char* deviceId) noexcept {
    // Called by the controller only while no thread of an operation runs, so
    // the names and events change under nobody.
    try {
        // The names are copied before any flag or event changes, so a failed copy returns with the
        // flags and events as they were. A null file name leaves that direction's stored name as
        // it was.
        if (fileName != nullptr) {
            (direction == Direction::Recording ? recordFile : playFile) = fileName;
        }
        (direction == Direction::Recording ? recordDevice : playDevice) = deviceId != nullptr ? deviceId : "";
    } catch (...) {
        return false;
    }
    abandoned.store(false);
    failed.store(false);
    fileOperation.store(false);
    started.store(direction);
    if (fileName != nullptr) {
        fileStopEvent.reset();
        fileDoneEvent.reset();
    }
    if (direction == Direction::Recording) {
        // A buffer recording waits the whole start-up time: nothing makes it ready.
        recordFileReadyEvent.reset();
        recordStopEvent.reset();
    } else {
        playStartEvent.reset();
        playStopEvent.reset();
        if (fileName != nullptr) {
            // Room starts out signalled, so the play-file reader's first wait for room passes;
            // pushPiece resets it once the queue fills.
            playRoomEvent.set();
        }
    }
    return true;
}

void Operation::threadsStarting(bool withFileThread) noexcept {
    fileOperation.store(withFileThread);
    // fileOperation is stored before startPending, so a thread that sees the start pending also
    // sees whether it has a file thread.
    startPending.store(true);
}

void Operation::cancelStart(Direction direction) noexcept {
    (direction == Direction::Recording ? recordStopEvent : playStopEvent).set();
    requestFileStop();
}

void Operation::armRecordEnd() noexcept {
    recordDoneEvent.reset();
}

void Operation::requestRecordStop() noexcept {
    recordStopEvent.set();
}

void Operation::armPlayEnd() noexcept {
    playDoneEvent.reset();
}

void Operation::requestPlayStop() noexcept {
    playStopEvent.set();
}

void Operation::requestFileStop() noexcept {
    fileWorker.use([](FileWorker& worker) { worker.stopReading.store(true); });
    // Setting playRoomEvent as well wakes a producer waiting for room; awaitPlayRoom still returns
    // false then, because it tests fileStopEvent after waking.
    fileStopEvent.set();
    playRoomEvent.set();
}

void Operation::armFileEnd() noexcept {
    fileDoneEvent.reset();
}

void Operation::awaitRecordEnd(const platform::Thread& thread, std::uint32_t extraMs) noexcept {
    // The limit is ThreadEndTimeoutMs plus extraMs; with extraMs 300 the wait lasts at most
    // ThreadEndTimeoutMs + 300 ms.
    awaitEnd(recordDoneEvent, thread, ThreadEndTimeoutMs + extraMs);
}

void Operation::awaitPlayEnd(const platform::Thread& thread) noexcept {
    awaitEnd(playDoneEvent, thread);
}

void Operation::awaitFileEnd(const platform::Thread& thread) noexcept {
    awaitEnd(fileDoneEvent, thread);
}

void Operation::awaitEnd(platform::Event& endEvent, const platform::Thread& thread, std::uint32_t timeoutMs) noexcept {
    const auto deadline = std::chrono::steady_clock::now() + std::chrono::milliseconds(timeoutMs);
    // Polls in steps of ThreadEndPollMs and stops when the thread has finished, when the end event
    // is set or its wait fails, or when the deadline has passed. The deadline is checked only
    // after a full step, so the wait may overrun it by up to one step.
    while (!thread.hasFinished() && endEvent.wait(ThreadEndPollMs) == WaitResult::TimedOut &&
           std::chrono::steady_clock::now() < deadline) {
    }
}

void Operation::awaitRecordFileOrStop(std::uint32_t timeoutMs) noexcept {
    // The result is dropped, so a stop and a ready file look alike here; recordStopRequested tells
    // them apart.
    platform::waitAny({&recordFileReadyEvent, &recordStopEvent}, timeoutMs);
}

void Operation::recordingStarted() noexcept {
    recording.store(true);
    startPending.store(false);
}

bool Operation::recordStopRequested() noexcept {
    return isSignalled(recordStopEvent);
}

Operation::StartWait Operation::awaitPlayStart(std::uint32_t timeoutMs) noexcept {
    const int woke = platform::waitAny({&playStartEvent, &playStopEvent}, timeoutMs);
    // The stop is tested after the wait, so a stop wins even when data came too. A timeout or a
    // failed wait without a stop gives TimedOut.
    if (isSignalled(playStopEvent)) {
        return StartWait::Stop;
    }
    return woke == 0 ? StartWait::Data : StartWait::TimedOut;
}

void Operation::playingStarted() noexcept {
    playing.store(true);
    startPending.store(false);
}

bool Operation::playStopRequested() noexcept {
    return isSignalled(playStopEvent);
}

bool Operation::restUntilPlayStop(std::uint32_t timeoutMs) noexcept {
    return playStopEvent.wait(timeoutMs) != WaitResult::TimedOut;
}

Operation::DeviceWait Operation::awaitDeviceOrPlayStop(platform::Event& deviceEvent, std::uint32_t timeoutMs) noexcept {
    switch (platform::waitAny({&deviceEvent, &playStopEvent}, timeoutMs)) {
    case 0:
        return DeviceWait::Device;
    case platform::WaitAnyTimedOut:
        return DeviceWait::TimedOut;
    default:
        return DeviceWait::Stop;  // also a failed wait: never wait on
    }
}

void Operation::endFileThread() noexcept {
    if (!fileOperation.load()) {
        return;
    }
    requestFileStop();
    // The file thread ends promptly once asked; a record-file thread first
    // writes what is still queued. fileDoneEvent was reset when the operation
    // started, so an end that came earlier is seen at once. The queue is
    // released right after this, so there is no giving up early.
    fileDoneEvent.wait(platform::WaitForever);
}

void Operation::engineEnded() noexcept {
    recording.store(false);
    playing.store(false);
    // With all three cleared, isIdle turns true and the next acceptStart may follow.
    startPending.store(false);
}

void Operation::playFileReady() noexcept {
    playStartEvent.set();
    playRoomEvent.set();
}

bool Operation::fileStopRequested() noexcept {
    return isSignalled(fileStopEvent);
}

bool Operation::restUntilFileStop(std::uint32_t timeoutMs) noexcept {
    return fileStopEvent.wait(timeoutMs) != WaitResult::TimedOut;
}

bool Operation::awaitPlayRoom() noexcept {
    const int woke = platform::waitAny({&playRoomEvent, &fileStopEvent}, platform::WaitForever);
    // A stop wins over room even when both are set; a failed wait also gives false.
    return woke == 0 && !isSignalled(fileStopEvent);
}

void Operation::fileThreadEnded() noexcept {
    fileDoneEvent.set();
    fileBusy.store(false);
}

bool Operation::awaitReport(std::uint32_t timeoutMs) noexcept {
    // Both events reset themselves when a wait takes them, so each signal ends one wait. A failed
    // wait also returns true.
    return platform::waitAny({&reportEvent, &reportWakeEvent}, timeoutMs) != platform::WaitAnyTimedOut;
}

}  // namespace nativeaudio
