#include "control/AudioController.h"

#include <chrono>
#include <new>

#include "control/ThreadStart.h"
#include "platform/WaveDevice.h"

namespace nativeaudio {

using platform::WaitResult;

namespace {

// The thread entries of an operation, given its state, its queue and where
// its device thread registers the engine. Each thread holds a reference to the
// controller and gives it up as its very last step.
void runCapture(AudioController* controller) {
    captureThread(controller->state, controller->recordQueue, controller->recorder);
    AudioController::endOfThread(controller);
}

void runPlayback(AudioController* controller) {
    playbackThread(controller->state, controller->playQueue, controller->player);
    AudioController::endOfThread(controller);
}

void runRecordFile(AudioController* controller) {
    recordFileThread(controller->state, controller->recordQueue);
    AudioController::endOfThread(controller);
}

void runPlayFile(AudioController* controller) {
    playFileThread(controller->state, controller->playQueue);
    AudioController::endOfThread(controller);
}

}  // namespace

std::unique_ptr<AudioController> AudioController::create(std::string& error) noexcept {
    try {
        if (platform::mixerCount() < 1) {
            error = NoMixerText;
            return nullptr;
        }
        std::unique_ptr<AudioController> controller(new (std::nothrow) AudioController());
        if (!controller || !controller->state.hasEvents() || !controller->playQueue.pushIdleEvent.isValid()) {
            error = MemoryErrorText;
            return nullptr;
        }
        return controller;
    } catch (...) {
        return nullptr;  // the error text itself could not be stored
    }
}

AudioController::~AudioController() { stopAll(); }

void AudioController::operator delete(AudioController* controller, std::destroying_delete_t) noexcept {
    controller->stopAll();
    controller->releaseThreads();
    releaseReference(controller);
}

void* AudioController::operator new(std::size_t size, const std::nothrow_t&) noexcept {
    return ::operator new(size, std::nothrow);
}

void AudioController::endOfThread(AudioController* controller) noexcept { releaseReference(controller); }

void AudioController::releaseReference(AudioController* controller) noexcept {
    // The owner's `delete` and every thread's end each give up one reference;
    // whoever gives up the last one destroys the controller.
    if (controller->references.fetch_sub(1, std::memory_order_acq_rel) == 1) {
        controller->~AudioController();
        ::operator delete(static_cast<void*>(controller));
    }
}

void AudioController::releaseThreads() noexcept {
    // Threads that ended are joined; the others end by themselves later.
    for (platform::Thread* thread : {&deviceThread, &fileThread}) {
        if (thread->hasFinished()) {
            thread->join();
        } else {
            thread->detach();
        }
    }
}

bool AudioController::isIdle() const noexcept {
    return !state.recording.load() && !state.playing.load() && !state.startPending.load();
}

bool AudioController::beginStart(Direction started, FrameQueue& queue) noexcept {
    // Refused from an accepted start until its device thread has finished its
    // queue; once it has, its remaining steps are short and are waited for.
    if (!isIdle()) {
        if (state.abandoned.load()) {
            queue.setError(OperationNotEndedText, {ErrorSource::NotEnded, 0});
        }
        return false;
    }
    joinThreads();
    state.abandoned.store(false);
    state.failed.store(false);
    state.fileOperation.store(false);
    direction = started;
    return true;
}

bool AudioController::storeFileName(std::string& target, const char* name, FrameQueue& queue) noexcept {
    try {
        target = name;
        return true;
    } catch (...) {
        queue.setError(MemoryErrorText, {ErrorSource::Memory, 0});
        return false;
    }
}

bool AudioController::prepareQueue(FrameQueue& queue, int blockSize) noexcept {
    if (!queue.prepare(blockSize)) {
        queue.finishOperation();
        return false;
    }
    return true;
}

bool AudioController::startThreads(FrameQueue& queue, ThreadFunction deviceFunction, ThreadFunction fileFunction,
                                   platform::Event& deviceStopEvent) noexcept {
    state.fileOperation.store(fileFunction != nullptr);
    state.startPending.store(true);
    if (fileFunction != nullptr && !startThread(fileThread, fileFunction)) {
        queue.finishOperation();
        return false;
    }
    if (!startThread(deviceThread, deviceFunction)) {
        // The file thread already runs: stop it before the queue goes. One
        // that does not end in time keeps the queue, and starts stay refused.
        deviceStopEvent.set();
        state.fileWorker.use([](FileWorker& worker) { worker.stopReading.store(true); });
        state.fileStopEvent.set();
        state.playRoomEvent.set();
        waitForEnd(state.fileDoneEvent, fileThread);
        if (fileThread.joinFor(ThreadExitGraceMs)) {
            queue.finishOperation();
        } else if (!state.abandoned.exchange(true)) {
            queue.setError(OperationNotEndedText, {ErrorSource::NotEnded, 0});
        }
        return false;
    }
    return true;
}

bool AudioController::startThread(platform::Thread& thread, ThreadFunction function) noexcept {
    references.fetch_add(1, std::memory_order_relaxed);
    if (startOperationThread(thread, function, this)) {
        return true;
    }
    references.fetch_sub(1, std::memory_order_relaxed);
    return false;
}

bool AudioController::startRecordFile(const char* name) noexcept {
    BusyScope scope(controlBusy);
    if (name == nullptr || !beginStart(Direction::Recording, recordQueue) ||
        !storeFileName(state.recordFileName, name, recordQueue)) {
        return false;
    }
    state.fileStopEvent.reset();
    state.fileDoneEvent.reset();
    state.recordFileReadyEvent.reset();
    state.recordStopEvent.reset();
    return prepareQueue(recordQueue, RecordBlockSamples) &&
           startThreads(recordQueue, runCapture, runRecordFile, state.recordStopEvent);
}

bool AudioController::startRecordBuffer() noexcept {
    BusyScope scope(controlBusy);
    if (!beginStart(Direction::Recording, recordQueue)) {
        return false;
    }
    state.recordStopEvent.reset();
    state.recordFileReadyEvent.reset();
    return prepareQueue(recordQueue, RecordBlockSamples) &&
           startThreads(recordQueue, runCapture, nullptr, state.recordStopEvent);
}

bool AudioController::startPlayFile(const char* name) noexcept {
    BusyScope scope(controlBusy);
    if (name == nullptr || !beginStart(Direction::Playback, playQueue) || !storeFileName(state.playFileName, name, playQueue)) {
        return false;
    }
    state.fileStopEvent.reset();
    state.fileDoneEvent.reset();
    state.playStartEvent.reset();
    state.playStopEvent.reset();
    state.playRoomEvent.set();
    if (!prepareQueue(playQueue, PlaySlotSamples)) {
        return false;
    }
    playQueue.reset();
    return startThreads(playQueue, runPlayback, runPlayFile, state.playStopEvent);
}

bool AudioController::startPlayBuffer() noexcept {
    BusyScope scope(controlBusy);
    if (!beginStart(Direction::Playback, playQueue)) {
        return false;
    }
    state.playStopEvent.reset();
    state.playStartEvent.reset();
    if (!prepareQueue(playQueue, PlaySlotSamples)) {
        return false;
    }
    playQueue.reset();
    return startThreads(playQueue, runPlayback, nullptr, state.playStopEvent);
}

bool AudioController::stopAll() noexcept {
    BusyScope scope(controlBusy);
    if (state.abandoned.load() && !(deviceThread.hasFinished() && fileThread.hasFinished())) {
        return true;  // already stopped; its threads end by themselves
    }
    const bool starting = state.startPending.load();
    if (state.recording.load() || (starting && direction == Direction::Recording)) {
        stopRecording();
    }
    if (state.playing.load() || (starting && direction == Direction::Playback)) {
        stopPlayback();
    }
    joinOrAbandonThreads(direction == Direction::Playback ? static_cast<FrameQueue&>(playQueue) : recordQueue);
    return true;
}

void AudioController::waitForEnd(platform::Event& endEvent, const platform::Thread& thread) noexcept {
    // At most 500 ms; a thread already gone (its end signalled before the
    // event was reset) needs no wait.
    const auto deadline = std::chrono::steady_clock::now() + std::chrono::milliseconds(ThreadEndTimeoutMs);
    while (!thread.hasFinished() && endEvent.wait(ThreadEndPollMs) == WaitResult::TimedOut &&
           std::chrono::steady_clock::now() < deadline) {
    }
}

void AudioController::joinOrAbandonThreads(FrameQueue& queue) noexcept {
    // A thread that signalled its end has only short steps left. One that did
    // not (its file or device does not answer) is left to end by itself: it
    // keeps the queue, starts stay refused until it has ended, and the
    // reason is reported once.
    const bool deviceEnded = deviceThread.joinFor(ThreadExitGraceMs);
    const bool fileEnded = fileThread.joinFor(ThreadExitGraceMs);
    if (!(deviceEnded && fileEnded) && !state.abandoned.exchange(true)) {
        queue.setError(OperationNotEndedText, {ErrorSource::NotEnded, 0});
    }
}

void AudioController::stopRecording() noexcept {
    // Reset the end event, ask for the stop, then wait: an end signalled in
    // between is never lost. During the start-up wait no recorder may be
    // registered yet; the stop event alone then cancels the recording.
    state.recordDoneEvent.reset();
    if (!recorder.use([](WaveRecorder& engine) { engine.stop(); })) {
        state.recordStopEvent.set();
    }
    waitForEnd(state.recordDoneEvent, deviceThread);
}

void AudioController::stopPlayback() noexcept {
    // Reset the end event before asking for the stop: a playback that ends on
    // its own in between still signals it.
    state.playDoneEvent.reset();
    player.use([](WavePlayer& engine) { engine.requestStop(); });
    if (state.fileBusy.load()) {
        state.fileWorker.use([](FileWorker& worker) { worker.stopReading.store(true); });
        state.fileStopEvent.set();
        state.playRoomEvent.set();
        waitForEnd(state.fileDoneEvent, fileThread);
    }
    state.playStopEvent.set();
    waitForEnd(state.playDoneEvent, deviceThread);
}

void AudioController::joinThreads() noexcept {
    // Every wait of the threads ends on a stop request, a failure or a time-out,
    // so these end; normally the threads have ended already.
    deviceThread.join();
    fileThread.join();
}

bool AudioController::togglePause() noexcept {
    BusyScope scope(controlBusy);
    bool pausedNow = false;
    if (state.abandoned.load()) {
        return false;  // a stopped operation that has not ended yet
    }
    if (state.recording.load()) {
        recorder.use([&pausedNow](WaveRecorder& engine) {
            if (engine.isPaused()) {
                engine.resume();
            } else {
                engine.pause();
                pausedNow = true;
            }
        });
    } else if (state.playing.load()) {
        // A pause or resume the device refuses leaves the playback as it was;
        // its text is reported once and the operation goes on.
        player.use([this, &pausedNow](WavePlayer& engine) {
            const bool wasPaused = engine.isPaused();
            const platform::SoundResult code = wasPaused ? engine.resume() : engine.pause();
            if (code != platform::SoundOk) {
                playQueue.reportDeviceText(code);
            }
            pausedNow = engine.isPaused() && !wasPaused;
        });
    }
    return pausedNow;
}

bool AudioController::pushPlayBytes(const std::uint8_t* bytes, std::int32_t length, bool last) noexcept {
    // A file playback takes its pieces from the file alone.
    return state.playing.load() && !state.fileOperation.load() && playQueue.pushBytes(bytes, length, last);
}

bool AudioController::resetStream() noexcept {
    if (state.playing.load()) {
        return playQueue.flush();
    }
    if (state.recording.load()) {
        return recordQueue.restartTime();
    }
    return false;
}

bool AudioController::popRecordBytes(std::uint8_t* out) noexcept {
    return state.recording.load() && !state.fileOperation.load() && recordQueue.popFrames(out);
}

bool AudioController::takeError(char* out) noexcept {
    return recordQueue.takeError(out) || playQueue.takeError(out);
}

}  // namespace nativeaudio
