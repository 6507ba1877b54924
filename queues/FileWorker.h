#pragma once

#include <atomic>
#include <cstddef>
#include <cstdint>

#include "platform/File.h"

namespace nativeaudio {

class Operation;
class PlayQueue;
class RecordQueue;

// The state of a file thread. Encoded files are a plain run of 30-byte frames
// without header: written 90 bytes per recorded block, read 300 bytes at a
// time; a read shorter than 300 bytes ends the stream, and only its whole
// frames are played.
class FileWorker {
public:
    explicit FileWorker(Operation& owner) noexcept : operation(owner) {}
    virtual ~FileWorker() = default;
    FileWorker(const FileWorker&) = delete;
    FileWorker& operator=(const FileWorker&) = delete;

    // Record-file thread: creates the file, then appends every block the
    // record queue holds, 90 bytes each, until a stop request; the queue is
    // drained once more before the file is closed.
    void writeLoop(RecordQueue& queue) noexcept;
    // Play-file thread: opens the file and pushes it in pieces of 300 bytes,
    // waiting for room while the play queue is full, until the end of the
    // file or a stop request.
    void readLoop(PlayQueue& queue) noexcept;

    // Makes the read loop give up the piece it is trying to push.
    std::atomic<bool> stopReading{false};

private:
    // Writes every queued block; false on a write failure. `wrote` tells
    // whether there was any.
    bool writeQueuedBlocks(RecordQueue& queue, platform::File& file, bool& wrote) noexcept;
    void keepWholeFrames(RecordQueue& queue, platform::File& file) noexcept;
    bool pushPiece(PlayQueue& queue, const std::uint8_t* piece, std::size_t length, bool last) noexcept;

    Operation& operation;
};

// Thread entries started by startRecordFile and startPlayFile: each creates
// and registers its worker, runs its loop and unregisters it.
void recordFileThread(Operation& operation, RecordQueue& queue);
void playFileThread(Operation& operation, PlayQueue& queue);

}  // namespace nativeaudio
