#include "queues/FileWorker.h"

#include <array>
#include <string>

#include "control/AudioController.h"
#include "platform/SystemError.h"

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
        queue.setError(text);
    } catch (...) {
        queue.setError(MemoryErrorText);
    }
}

}  // namespace

void FileWorker::writeLoop(AudioController& controller) noexcept {
    platform::File file = platform::File::createAlways(controller.recordFileName.c_str());
    if (!file.isOpen()) {
        reportFileError(controller.recordQueue, file.error(), nullptr);
        controller.fileStopEvent.set();
    } else {
        controller.recordFileReadyEvent.set();
    }
    controller.fileBusy.store(true);
    if (file.isOpen()) {
        // Everything queued is written before the stop event is looked at
        // again; after the stop (the capture thread has ended its run) the
        // queue is drained once more, so the file gets every block.
        bool writeFailed = false;
        bool running = !isSignalled(controller.fileStopEvent);
        while (running) {
            writeFailed = !writeQueuedBlocks(controller, file);
            running = !writeFailed && controller.fileStopEvent.wait(WriteLoopRestMs) == WaitResult::TimedOut;
        }
        if (!writeFailed) {
            writeFailed = !writeQueuedBlocks(controller, file);
        }
        // A failed close may mean the last blocks never reached the disk.
        if (!file.close() && !writeFailed) {
            reportFileError(controller.recordQueue, file.error(), nullptr);
        }
    }
    controller.fileDoneEvent.set();
    controller.fileBusy.store(false);
}

bool FileWorker::writeQueuedBlocks(AudioController& controller, platform::File& file) noexcept {
    std::array<std::uint8_t, RecordBlockBytes> block{};
    while (controller.recordQueue.popFrames(block.data())) {
        if (!file.write(block.data(), block.size())) {
            reportFileError(controller.recordQueue, file.error(), nullptr);
            controller.fileStopEvent.set();
            return false;
        }
    }
    return true;
}

void FileWorker::readLoop(AudioController& controller) noexcept {
    platform::File file = platform::File::openExisting(controller.playFileName.c_str());
    if (!file.isOpen()) {
        reportFileError(controller.playQueue, file.error(), &controller.playFileName);
        controller.fileStopEvent.set();
    } else {
        controller.playStartEvent.set();
        controller.playRoomEvent.set();
    }
    stopReading.store(false);
    controller.fileBusy.store(true);
    std::array<std::uint8_t, FileReadBytes> piece{};
    while (file.isOpen() && !isSignalled(controller.fileStopEvent)) {
        const std::optional<std::size_t> length = file.read(piece.data(), piece.size());
        if (!length) {
            reportFileError(controller.playQueue, file.error(), &controller.playFileName);
            controller.fileStopEvent.set();
            break;
        }
        const bool last = *length < piece.size();
        pushPiece(controller, piece.data(), *length, last);
        if (last) {
            controller.fileStopEvent.set();
        }
    }
    file.close();
    controller.fileDoneEvent.set();
    controller.fileBusy.store(false);
}

bool FileWorker::pushPiece(AudioController& controller, const std::uint8_t* piece, std::size_t length,
                           bool last) noexcept {
    // A piece refused for pacing is offered again at once (playRoomEvent stays
    // signalled); one refused for a full queue waits until the playback engine
    // has taken a slot. A stop request gives the piece up.
    for (;;) {
        const int woke = platform::waitAny({&controller.playRoomEvent, &controller.fileStopEvent},
                                           platform::WaitForever);
        if (woke != RoomWake || stopReading.load() || isSignalled(controller.fileStopEvent)) {
            return false;
        }
        if (controller.playQueue.pushBytes(piece, static_cast<std::int32_t>(length), last)) {
            return true;
        }
    }
}

void recordFileThread(AudioController* controller) {
    FileWorker worker;
    controller->fileWorker.set(&worker);
    worker.writeLoop(*controller);
    controller->fileWorker.set(nullptr);
}

void playFileThread(AudioController* controller) {
    FileWorker worker;
    controller->fileWorker.set(&worker);
    worker.readLoop(*controller);
    controller->fileWorker.set(nullptr);
}

}  // namespace nativeaudio
