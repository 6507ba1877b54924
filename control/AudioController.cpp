#include "control/AudioController.h"

#include <chrono>
#include <new>

#include "control/ThreadStart.h"
#include "platform/WaveDevice.h"

namespace nativeaudio {

using platform::WaitResult;

void AudioController::runCapture(AudioController* controller) {
    captureThread(controller->operation, controller->recordQueue, controller->recorder);
    endOfThread(controller);
}

void AudioController::runPlayback(AudioController* controller) {
    playbackThread(controller->operation, controller->playQueue, controller->player, &controller->playbackVolume);
    endOfThread(controller);
}

void AudioController::runRecordFile(AudioController* controller) {
    recordFileThread(controller->operation, controller->recordQueue);
    endOfThread(controller);
}

void AudioController::runPlayFile(AudioController* controller) {
    playFileThread(controller->operation, controller->playQueue);
    endOfThread(controller);
}

std::unique_ptr<AudioController> AudioController::create(std::string& error, Backlog backlog) noexcept {
    try {
        if (!platform::soundSystemInstalled()) {
            error = NoMixerText;
            return nullptr;
        }
        std::unique_ptr<AudioController> controller(new (std::nothrow) AudioController(backlog));
        if (!controller || !controller->operation.hasEvents() || !controller->playQueue.pushIdleEvent.isValid()) {
            error = MemoryErrorText;
            return nullptr;
        }
        return controller;
    } catch (...) {
        return nullptr;  // the error text itself could not be stored
    }
}

AudioController::~AudioController() {
    stopAll();
}

void AudioController::operator delete(AudioController* controller, std::destroying_delete_t) noexcept {
    controller->stopAll();
    controller->releaseThreads();
    releaseReference(controller);
}

void* AudioController::operator new(std::size_t size, const std::nothrow_t&) noexcept {
    return ::operator new(size, std::nothrow);
}

void AudioController::endOfThread(AudioController* controller) noexcept {
    releaseReference(controller);
}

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

bool AudioController::beginStart(Direction direction, const char* fileName, const char* device,
                                 FrameQueue& queue) noexcept {
    // Refused from an accepted start until its device thread has finished its
    // queue; once it has, its remaining steps are short and are waited for.
    if (!operation.isIdle()) {
        if (operation.isAbandoned()) {
            queue.setError(OperationNotEndedText, {ErrorSource::NotEnded, 0});
        }
        return false;
    }
    joinThreads();
    if (!operation.acceptStart(direction, fileName, device)) {
        queue.setError(MemoryErrorText, {ErrorSource::Memory, 0});
        return false;
    }
    return true;
}

bool AudioController::prepareQueue(FrameQueue& queue, int blockSize) noexcept {
    if (!queue.prepare(blockSize)) {
        queue.finishOperation();
        return false;
    }
    return true;
}

bool AudioController::startThreads(Direction direction, FrameQueue& queue, ThreadFunction deviceFunction,
                                   ThreadFunction fileFunction) noexcept {
    operation.threadsStarting(fileFunction != nullptr);
    if (fileFunction != nullptr && !startThread(fileThread, fileFunction)) {
        queue.finishOperation();
        return false;
    }
    if (!startThread(deviceThread, deviceFunction)) {
        // The file thread already runs: stop it before the queue goes. One
        // that does not end in time keeps the queue, and starts stay refused.
        operation.cancelStart(direction);
        operation.awaitFileEnd(fileThread);
        if (fileThread.joinFor(ThreadExitGraceMs)) {
            queue.finishOperation();
        } else if (operation.abandon()) {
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

bool AudioController::startRecordFile(const char* name, const char* device) noexcept {
    BusyScope scope(controlBusy);
    return name != nullptr && beginStart(Direction::Recording, name, device, recordQueue) &&
           prepareQueue(recordQueue, RecordBlockSamples) &&
           startThreads(Direction::Recording, recordQueue, runCapture, runRecordFile);
}

bool AudioController::startRecordBuffer(const char* device) noexcept {
    BusyScope scope(controlBusy);
    return beginStart(Direction::Recording, nullptr, device, recordQueue) &&
           prepareQueue(recordQueue, RecordBlockSamples) &&
           startThreads(Direction::Recording, recordQueue, runCapture, nullptr);
}

bool AudioController::startRecordBufferAtOnce(const char* device) noexcept {
    BusyScope scope(controlBusy);
    if (!beginStart(Direction::Recording, nullptr, device, recordQueue) ||
        !prepareQueue(recordQueue, RecordBlockSamples)) {
        return false;
    }
    operation.recordFileReady();  // nothing to wait for: the capture thread opens the device at once
    return startThreads(Direction::Recording, recordQueue, runCapture, nullptr);
}

bool AudioController::startPlayFile(const char* name, const char* device) noexcept {
    BusyScope scope(controlBusy);
    if (name == nullptr || !beginStart(Direction::Playback, name, device, playQueue) ||
        !prepareQueue(playQueue, PlaySlotSamples)) {
        return false;
    }
    playQueue.reset();
    return startThreads(Direction::Playback, playQueue, runPlayback, runPlayFile);
}

bool AudioController::startPlayBuffer(const char* device) noexcept {
    BusyScope scope(controlBusy);
    if (!beginStart(Direction::Playback, nullptr, device, playQueue) || !prepareQueue(playQueue, PlaySlotSamples)) {
        return false;
    }
    playQueue.reset();
    return startThreads(Direction::Playback, playQueue, runPlayback, nullptr);
}

bool AudioController::stopAll() noexcept {
    BusyScope scope(controlBusy);
    if (operation.isAbandoned() && !(deviceThread.hasFinished() && fileThread.hasFinished())) {
        return true;  // already stopped; its threads end by themselves
    }
    const bool starting = operation.isStartPending();
    const Direction direction = operation.startedDirection();
    if (operation.isRecording() || (starting && direction == Direction::Recording)) {
        stopRecording();
    }
    if (operation.isPlaying() || (starting && direction == Direction::Playback)) {
        stopPlayback();
    }
    joinOrAbandonThreads(direction == Direction::Playback ? static_cast<FrameQueue&>(playQueue) : recordQueue);
    return true;
}

void AudioController::joinOrAbandonThreads(FrameQueue& queue) noexcept {
    // A thread that signalled its end has only short steps left. One that did
    // not (its file or device does not answer) is left to end by itself: it
    // keeps the queue, starts stay refused until it has ended, and the
    // reason is reported once.
    const bool deviceEnded = deviceThread.joinFor(ThreadExitGraceMs);
    const bool fileEnded = fileThread.joinFor(ThreadExitGraceMs);
    if (!(deviceEnded && fileEnded) && operation.abandon()) {
        queue.setError(OperationNotEndedText, {ErrorSource::NotEnded, 0});
    }
}

void AudioController::stopRecording() noexcept {
    // Reset the end event, ask for the stop, then wait: an end signalled in
    // between is never lost. During the start-up wait no recorder may be
    // registered yet; the stop event alone then cancels the recording.
    operation.armRecordEnd();
    if (!recorder.use([](WaveRecorder& engine) { engine.stop(); })) {
        operation.requestRecordStop();
    }
    operation.awaitRecordEnd(deviceThread, stopDrainLimitMs(recordQueue.backlog()));
}

void AudioController::stopPlayback() noexcept {
    // Reset the end event before asking for the stop: a playback that ends on
    // its own in between still signals it.
    operation.armPlayEnd();
    player.use([](WavePlayer& engine) { engine.requestStop(); });
    if (operation.isFileBusy()) {
        operation.requestFileStop();
        operation.awaitFileEnd(fileThread);
    }
    operation.requestPlayStop();
    operation.awaitPlayEnd(deviceThread);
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
    if (operation.isAbandoned()) {
        return false;  // a stopped operation that has not ended yet
    }
    if (operation.isRecording()) {
        recorder.use([&pausedNow](WaveRecorder& engine) {
            if (engine.isPaused()) {
                engine.resume();
            } else {
                engine.pause();
                pausedNow = true;
            }
        });
    } else if (operation.isPlaying()) {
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

bool AudioController::setPaused(bool paused) noexcept {
    BusyScope scope(controlBusy);
    bool asked = false;
    if (operation.isAbandoned()) {
        return false;  // a stopped operation that has not ended yet
    }
    if (operation.isRecording()) {
        recorder.use([paused, &asked](WaveRecorder& engine) {
            if (engine.isPaused() != paused) {
                paused ? engine.pause() : engine.resume();
            }
            asked = engine.isPaused() == paused;
        });
    } else if (operation.isPlaying()) {
        player.use([this, paused, &asked](WavePlayer& engine) {
            if (engine.isPaused() != paused) {
                const platform::SoundResult code = paused ? engine.pause() : engine.resume();
                if (code != platform::SoundOk) {
                    playQueue.reportDeviceText(code);
                }
            }
            asked = engine.isPaused() == paused;
        });
    }
    return asked;
}

bool AudioController::pushPlayBytes(const std::uint8_t* bytes, std::int32_t length, bool last) noexcept {
    // A file playback takes its pieces from the file alone. The queue is
    // armed before the start returns, so the first pieces are taken even
    // before the playback thread has begun its run.
    return isPlaybackStarted() && !operation.hasFileThread() && playQueue.pushBytes(bytes, length, last);
}

bool AudioController::resetStream() noexcept {
    if (isPlaybackStarted()) {
        return playQueue.flush();
    }
    if (operation.isRecording()) {
        return recordQueue.restartTime();
    }
    return false;
}

bool AudioController::isPlaybackStarted() const noexcept {
    return operation.isPlaying() || (operation.isStartPending() && operation.startedDirection() == Direction::Playback);
}

bool AudioController::popRecordBytes(std::uint8_t* out) noexcept {
    const bool blocksKept = recordQueue.backlog() == Backlog::Keep;
    return (operation.isRecording() || blocksKept) && !operation.hasFileThread() && recordQueue.popFrames(out);
}

bool AudioController::takeError(char* out, ErrorKind& kind) noexcept {
    return recordQueue.takeError(out, kind) || playQueue.takeError(out, kind);
}

bool AudioController::takeError(std::span<char> out) noexcept {
    ErrorKind kind;
    return recordQueue.takeError(out, kind) || playQueue.takeError(out, kind);
}

bool AudioController::takeError(char* out) noexcept {
    return recordQueue.takeError(out) || playQueue.takeError(out);
}

}  // namespace nativeaudio
