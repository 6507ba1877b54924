#include "queues/FileWorker.h"

#include <array>
#include <string>

#include "platform/SystemError.h"
#include "queues/OperationState.h"
#include "queues/PlayQueue.h"
#include "queues/RecordQueue.h"

namespace nativeaudio {

namespace {

using platform::WaitResult;

constexpr int RoomWake = 0;

bool isSignalled(platform::Event& event) noexcept { return event.wait(0) != WaitResult::TimedOut; }

// The system's words for a failed file call, followed by the file name when given.
void reportFileError(FrameQueue& queue, int code, const std::string* fileName) noexcept {
    try {
        std::string text = platform::systemErrorText(code);
        if (fileName != nullptr) {
            text += ": ";
            text += *fileName;
        }
        queue.setError(text, {ErrorSource::File, static_cast<std::uint32_t>(code)});
    } catch (...) {
        queue.setError(MemoryErrorText, {ErrorSource::Memory, 0});
    }
}

}  // namespace

void FileWorker::writeLoop(RecordQueue& queue) noexcept {
    platform::File file = platform::File::createAlways(state.recordFileName.c_str());
    if (!file.isOpen()) {
        reportFileError(queue, file.error(), nullptr);
        state.fileStopEvent.set();
    } else {
        state.recordFileReadyEvent.set();
    }
    state.fileBusy.store(true);
    if (file.isOpen()) {
        // Everything queued is written before the stop event is looked at
        // again; after the stop (the capture thread has ended its run) the
        // queue is drained once more, so the file gets every block.
        bool writeFailed = false;
        bool running = !isSignalled(state.fileStopEvent);
        while (running) {
            writeFailed = !writeQueuedBlocks(queue, file);
            running = !writeFailed && state.fileStopEvent.wait(WriteLoopRestMs) == WaitResult::TimedOut;
        }
        if (!writeFailed) {
            writeFailed = !writeQueuedBlocks(queue, file);
        }
        // A failed close may mean the last blocks never reached the disk.
        if (!file.close() && !writeFailed) {
            reportFileError(queue, file.error(), nullptr);
        }
    }
    state.fileDoneEvent.set();
    state.fileBusy.store(false);
}

bool FileWorker::writeQueuedBlocks(RecordQueue& queue, platform::File& file) noexcept {
    std::array<std::uint8_t, RecordBlockBytes> block{};
    while (queue.popFrames(block.data())) {
        if (!file.write(block.data(), block.size())) {
            reportFileError(queue, file.error(), nullptr);
            state.fileStopEvent.set();
            return false;
        }
    }
    return true;
}

void FileWorker::readLoop(PlayQueue& queue) noexcept {
    platform::File file = platform::File::openExisting(state.playFileName.c_str());
    if (!file.isOpen()) {
        reportFileError(queue, file.error(), &state.playFileName);
        state.fileStopEvent.set();
    } else {
        state.playStartEvent.set();
        state.playRoomEvent.set();
    }
    stopReading.store(false);
    state.fileBusy.store(true);
    std::array<std::uint8_t, FileReadBytes> piece{};
    while (file.isOpen() && !isSignalled(state.fileStopEvent)) {
        const std::optional<std::size_t> length = file.read(piece.data(), piece.size());
        if (!length) {
            reportFileError(queue, file.error(), &state.playFileName);
            state.fileStopEvent.set();
            break;
        }
        const bool last = *length < piece.size();
        pushPiece(queue, piece.data(), *length, last);
        if (last) {
            state.fileStopEvent.set();
        }
    }
    file.close();
    state.fileDoneEvent.set();
    state.fileBusy.store(false);
}

bool FileWorker::pushPiece(PlayQueue& queue, const std::uint8_t* piece, std::size_t length,
                           bool last) noexcept {
    // A piece refused for pacing is offered again at once (playRoomEvent stays
    // signalled); one refused for a full queue waits until the playback engine
    // has taken a slot. A stop request gives the piece up.
    for (;;) {
        const int woke = platform::waitAny({&state.playRoomEvent, &state.fileStopEvent},
                                           platform::WaitForever);
        if (woke != RoomWake || stopReading.load() || isSignalled(state.fileStopEvent)) {
            return false;
        }
        if (queue.pushBytes(piece, static_cast<std::int32_t>(length), last)) {
            return true;
        }
    }
}

void recordFileThread(OperationState& state, RecordQueue& queue) {
    FileWorker worker(state);
    state.fileWorker.set(&worker);
    worker.writeLoop(queue);
    state.fileWorker.set(nullptr);
}

void playFileThread(OperationState& state, PlayQueue& queue) {
    FileWorker worker(state);
    state.fileWorker.set(&worker);
    worker.readLoop(queue);
    state.fileWorker.set(nullptr);
}

}  // namespace nativeaudio
