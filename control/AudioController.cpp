#include "control/AudioController.h"

#include <new>

#include "control/ThreadStart.h"
#include "platform/WaveDevice.h"

namespace nativeaudio {

using platform::WaitResult;

std::unique_ptr<AudioController> AudioController::create(std::string& error) noexcept {
    try {
        if (platform::mixerCount() < 1) {
            error = NoMixerText;
            return nullptr;
        }
        std::unique_ptr<AudioController> controller(new (std::nothrow) AudioController());
        if (!controller || !controller->hasEvents()) {
            error = MemoryErrorText;
            return nullptr;
        }
        return controller;
    } catch (...) {
        return nullptr;  // the error text itself could not be stored
    }
}

AudioController::~AudioController() { stopAll(); }

bool AudioController::hasEvents() const noexcept {
    for (const platform::Event* event :
         {&recordStopEvent, &recordDoneEvent, &recordFileReadyEvent, &playStopEvent, &playDoneEvent,
          &playStartEvent, &fileStopEvent, &fileDoneEvent, &playRoomEvent, &playQueue.pushIdleEvent}) {
        if (!event->isValid()) {
            return false;
        }
    }
    return true;
}

bool AudioController::isIdle() const noexcept {
    return !recording.load() && !playing.load() && !startPending.load();
}

bool AudioController::beginStart(Direction started) noexcept {
    // Refused from an accepted start until its device thread has finished its
    // queue; once it has, its remaining steps are short and are waited for.
    if (!isIdle()) {
        return false;
    }
    joinThreads();
    failed.store(false);
    fileOperation.store(false);
    direction = started;
    return true;
}

bool AudioController::storeFileName(std::string& target, const char* name, FrameQueue& queue) noexcept {
    try {
        target = name;
        return true;
    } catch (...) {
        queue.setError(MemoryErrorText);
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
    fileOperation.store(fileFunction != nullptr);
    startPending.store(true);
    if (fileFunction != nullptr && !startOperationThread(fileThread, fileFunction, this)) {
        queue.finishOperation();
        return false;
    }
    if (!startOperationThread(deviceThread, deviceFunction, this)) {
        // The file thread already runs: stop it before the queue goes.
        deviceStopEvent.set();
        stopFileThread();
        fileThread.join();
        queue.finishOperation();
        return false;
    }
    return true;
}

bool AudioController::startRecordFile(const char* name) noexcept {
    BusyScope scope(controlBusy);
    if (name == nullptr || !beginStart(Direction::Recording) ||
        !storeFileName(recordFileName, name, recordQueue)) {
        return false;
    }
    fileStopEvent.reset();
    fileDoneEvent.reset();
    recordFileReadyEvent.reset();
    recordStopEvent.reset();
    return prepareQueue(recordQueue, RecordBlockSamples) &&
           startThreads(recordQueue, captureThread, recordFileThread, recordStopEvent);
}

bool AudioController::startRecordBuffer() noexcept {
    BusyScope scope(controlBusy);
    if (!beginStart(Direction::Recording)) {
        return false;
    }
    recordStopEvent.reset();
    recordFileReadyEvent.reset();
    return prepareQueue(recordQueue, RecordBlockSamples) &&
           startThreads(recordQueue, captureThread, nullptr, recordStopEvent);
}

bool AudioController::startPlayFile(const char* name) noexcept {
    BusyScope scope(controlBusy);
    if (name == nullptr || !beginStart(Direction::Playback) || !storeFileName(playFileName, name, playQueue)) {
        return false;
    }
    fileStopEvent.reset();
    fileDoneEvent.reset();
    playStartEvent.reset();
    playStopEvent.reset();
    playRoomEvent.set();
    if (!prepareQueue(playQueue, PlaySlotSamples)) {
        return false;
    }
    playQueue.reset();
    return startThreads(playQueue, playbackThread, playFileThread, playStopEvent);
}

bool AudioController::startPlayBuffer() noexcept {
    BusyScope scope(controlBusy);
    if (!beginStart(Direction::Playback)) {
        return false;
    }
    playStopEvent.reset();
    playStartEvent.reset();
    if (!prepareQueue(playQueue, PlaySlotSamples)) {
        return false;
    }
    playQueue.reset();
    return startThreads(playQueue, playbackThread, nullptr, playStopEvent);
}

bool AudioController::stopAll() noexcept {
    BusyScope scope(controlBusy);
    const bool starting = startPending.load();
    if (recording.load() || (starting && direction == Direction::Recording)) {
        stopRecording();
    }
    if (playing.load() || (starting && direction == Direction::Playback)) {
        stopPlayback();
    }
    joinThreads();
    return true;
}

void AudioController::stopRecording() noexcept {
    // Reset the end event, ask for the stop, then wait: an end signalled in
    // between is never lost. During the start-up wait no recorder may be
    // registered yet; the stop event alone then cancels the recording.
    recordDoneEvent.reset();
    if (!recorder.use([this](WaveRecorder& engine) { engine.stop(*this); })) {
        recordStopEvent.set();
    }
    recordDoneEvent.wait(ThreadEndTimeoutMs);
}

void AudioController::stopPlayback() noexcept {
    // Reset the end event before asking for the stop: a playback that ends on
    // its own in between still signals it.
    playDoneEvent.reset();
    player.use([](WavePlayer& engine) { engine.requestStop(); });
    if (fileBusy.load()) {
        fileWorker.use([](FileWorker& worker) { worker.stopReading.store(true); });
        fileStopEvent.set();
        playRoomEvent.set();
        fileDoneEvent.wait(ThreadEndTimeoutMs);
    }
    playStopEvent.set();
    playDoneEvent.wait(ThreadEndTimeoutMs);
}

void AudioController::joinThreads() noexcept {
    // Every wait of the threads ends on a stop request, a failure or a time-out,
    // so these end; normally the threads have ended already.
    deviceThread.join();
    fileThread.join();
}

void AudioController::stopFileThread() noexcept {
    if (!fileOperation.load()) {
        return;
    }
    fileWorker.use([](FileWorker& worker) { worker.stopReading.store(true); });
    fileStopEvent.set();
    playRoomEvent.set();
    // The file thread ends promptly once fileStopEvent is set; a record-file
    // thread first writes what is still queued. fileDoneEvent was reset when
    // the operation started, so an end that came earlier is seen at once. The
    // queue is released right after this, so there is no giving up early.
    fileDoneEvent.wait(platform::WaitForever);
}

bool AudioController::togglePause() noexcept {
    BusyScope scope(controlBusy);
    bool pausedNow = false;
    if (recording.load()) {
        recorder.use([&pausedNow](WaveRecorder& engine) {
            if (engine.isPaused()) {
                engine.resume();
            } else {
                engine.pause();
                pausedNow = true;
            }
        });
    } else if (playing.load()) {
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
    return playing.load() && !fileOperation.load() && playQueue.pushBytes(bytes, length, last);
}

bool AudioController::resetStream() noexcept {
    if (playing.load()) {
        return playQueue.flush();
    }
    if (recording.load()) {
        return recordQueue.restartTime();
    }
    return false;
}

bool AudioController::popRecordBytes(std::uint8_t* out) noexcept {
    return recording.load() && !fileOperation.load() && recordQueue.popFrames(out);
}

bool AudioController::takeError(char* out) noexcept {
    return recordQueue.takeError(out) || playQueue.takeError(out);
}

void AudioController::markRecording() noexcept {
    recording.store(true);
    startPending.store(false);
}

void AudioController::markPlaying() noexcept {
    playing.store(true);
    playQueue.clearStopped();
    startPending.store(false);
}

}  // namespace nativeaudio
