#pragma once

#include <atomic>
#include <cstddef>
#include <cstdint>

#include "platform/File.h"

namespace nativeaudio {

class AudioController;

// The state of a file thread. Encoded files are a plain run of 30-byte frames
// without header: written 90 bytes per recorded block, read 300 bytes at a
// time; a read shorter than 300 bytes ends the stream, and only its whole
// frames are played.
class FileWorker {
public:
    virtual ~FileWorker() = default;

    // Record-file thread: creates the file, then appends every block the
    // record queue holds, 90 bytes each, until fileStopEvent; the queue is
    // drained once more before the file is closed.
    void writeLoop(AudioController& controller) noexcept;
    // Play-file thread: opens the file and pushes it in pieces of 300 bytes,
    // waiting for room while the play queue is full, until the end of the
    // file or fileStopEvent.
    void readLoop(AudioController& controller) noexcept;

    // Makes the read loop give up the piece it is trying to push.
    std::atomic<bool> stopReading{false};

private:
    bool writeQueuedBlocks(AudioController& controller, platform::File& file) noexcept;
    bool pushPiece(AudioController& controller, const std::uint8_t* piece, std::size_t length, bool last) noexcept;
};

// Thread entries started by startRecordFile and startPlayFile.
void recordFileThread(AudioController* controller);
void playFileThread(AudioController* controller);

}  // namespace nativeaudio
