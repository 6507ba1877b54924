#include "queues/FileWorker.h"

#include <array>
#include <string>

#include "platform/SystemError.h"
#include "queues/Operation.h"
#include "queues/PlayQueue.h"
#include "queues/RecordQueue.h"

namespace nativeaudio {

namespace {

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
    platform::File file = platform::File::createAlways(operation.recordFileName().c_str());
    if (!file.isOpen()) {
        reportFileError(queue, file.error(), nullptr);
        operation.fileTransferEnds();
    } else {
        operation.recordFileReady();
    }
    operation.fileTransferBegins();
    if (file.isOpen()) {
        // Everything queued is written before the stop event is looked at
        // again; after the stop (the capture thread has ended its run) the
        // queue is drained once more, so the file gets every block.
        // A pass that found blocks is followed by another at once, so a
        // backlog that the capture engine delivers quickly (after a stall)
        // is written as fast as it comes; an empty queue means a rest.
        bool writeFailed = false;
        bool wrote = false;
        bool running = !operation.fileStopRequested();
        while (running) {
            writeFailed = !writeQueuedBlocks(queue, file, wrote);
            running = !writeFailed &&
                      (wrote ? !operation.fileStopRequested() : !operation.restUntilFileStop(WriteLoopRestMs));
        }
        if (!writeFailed) {
            writeFailed = !writeQueuedBlocks(queue, file, wrote);
        }
        // A failed close may mean the last blocks never reached the disk.
        if (!file.close() && !writeFailed) {
            reportFileError(queue, file.error(), nullptr);
        }
    }
    operation.fileThreadEnded();
}

bool FileWorker::writeQueuedBlocks(RecordQueue& queue, platform::File& file, bool& wrote) noexcept {
    std::array<std::uint8_t, RecordBlockBytes> block{};
    wrote = false;
    while (queue.popFrames(block.data())) {
        wrote = true;
        if (!file.write(block.data(), block.size())) {
            keepWholeFrames(queue, file);
            operation.fileTransferEnds();
            return false;
        }
    }
    return true;
}

void FileWorker::keepWholeFrames(RecordQueue& queue, platform::File& file) noexcept {
    // A write that failed part-way (a full disk) leaves part of a frame, which
    // no reader would take: the file is cut back to its whole frames, and the
    // time of the recording becomes what the file kept.
    const int writeError = file.error();
    const std::uint64_t frames = file.bytesWritten() / codec::FrameBytes;
    const std::uint64_t kept = frames * codec::FrameBytes;
    std::string cutError;
    if (kept != file.bytesWritten() && !file.truncate(kept)) {
        try {
            cutError = platform::systemErrorText(file.error());
        } catch (...) {
        }
    }
    queue.limitTime(static_cast<std::int64_t>(frames) * codec::FrameSamples);
    try {
        std::string text = platform::systemErrorText(writeError);
        if (!cutError.empty()) {
            text += " The file ends in part of a frame: ";
            text += cutError;
        }
        queue.setError(text, {ErrorSource::File, static_cast<std::uint32_t>(writeError)});
    } catch (...) {
        queue.setError(MemoryErrorText, {ErrorSource::Memory, 0});
    }
}

void FileWorker::readLoop(PlayQueue& queue) noexcept {
    platform::File file = platform::File::openExisting(operation.playFileName().c_str());
    if (!file.isOpen()) {
        reportFileError(queue, file.error(), &operation.playFileName());
        operation.fileTransferEnds();
    } else {
        operation.playFileReady();
    }
    stopReading.store(false);
    operation.fileTransferBegins();
    std::array<std::uint8_t, FileReadBytes> piece{};
    while (file.isOpen() && !operation.fileStopRequested()) {
        // A stop ends a wait for data at once (a FIFO whose writer is slow).
        const std::optional<std::size_t> length = file.read(piece.data(), piece.size(), &operation.fileCancelSignal());
        if (!length) {
            if (!operation.fileStopRequested()) {
                reportFileError(queue, file.error(), &operation.playFileName());
                operation.fileTransferEnds();
            }
            break;
        }
        const bool last = *length < piece.size();
        pushPiece(queue, piece.data(), *length, last);
        if (last) {
            operation.fileTransferEnds();
        }
    }
    file.close();
    operation.fileThreadEnded();
}

bool FileWorker::pushPiece(PlayQueue& queue, const std::uint8_t* piece, std::size_t length, bool last) noexcept {
    // A piece refused for pacing is offered again at once (playRoomEvent stays
    // signalled); one refused for a full queue waits until the playback engine
    // has taken a slot. A stop request gives the piece up.
    for (;;) {
        if (!operation.awaitPlayRoom() || stopReading.load()) {
            return false;
        }
        if (queue.pushBytes(piece, static_cast<std::int32_t>(length), last)) {
            return true;
        }
    }
}

void recordFileThread(Operation& operation, RecordQueue& queue) {
    FileWorker worker(operation);
    operation.registerFileWorker(&worker);
    worker.writeLoop(queue);
    operation.registerFileWorker(nullptr);
}

void playFileThread(Operation& operation, PlayQueue& queue) {
    FileWorker worker(operation);
    operation.registerFileWorker(&worker);
    worker.readLoop(queue);
    operation.registerFileWorker(nullptr);
}

}  // namespace nativeaudio
