#include "queues/OperationState.h"

namespace nativeaudio {

bool OperationState::hasEvents() const noexcept {
    for (const platform::Event* event : {&recordStopEvent, &recordDoneEvent, &recordFileReadyEvent, &playStopEvent,
                                         &playDoneEvent, &playStartEvent, &fileStopEvent, &fileDoneEvent,
                                         &playRoomEvent}) {
        if (!event->isValid()) {
            return false;
        }
    }
    return true;
}

void OperationState::markRecording() noexcept {
    recording.store(true);
    startPending.store(false);
}

void OperationState::markPlaying() noexcept {
    playing.store(true);
    startPending.store(false);
}

void OperationState::stopFileThread() noexcept {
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

}  // namespace nativeaudio
