#pragma once

#include <atomic>
#include <string>

#include "platform/Event.h"
#include "queues/FileWorker.h"
#include "queues/Registered.h"

namespace nativeaudio {

// What the controller, the frame queues and the threads of an operation share:
// the flags of the operation, its nine manual-reset events, the file worker a
// file thread has registered and the names of the files. The controller owns
// it; the queues, the engines and the file threads receive it by reference.
class OperationState {
public:
    OperationState() noexcept = default;
    OperationState(const OperationState&) = delete;
    OperationState& operator=(const OperationState&) = delete;

    // False when the system could not create every event.
    bool hasEvents() const noexcept;

    // The engines call these when their run begins.
    void markRecording() noexcept;
    void markPlaying() noexcept;
    // End of a device thread: if the operation has a file thread, tells it to
    // stop and waits until it has closed its file.
    void stopFileThread() noexcept;

    // The capture engine runs (set when its run begins, cleared when the
    // capture thread finishes the record queue).
    std::atomic<bool> recording{false};
    // The playback engine runs.
    std::atomic<bool> playing{false};
    // A file thread is in its transfer loop.
    std::atomic<bool> fileBusy{false};
    // An error happened in the current operation; its threads wind down.
    std::atomic<bool> failed{false};
    // A start was accepted and its engine has not begun its run yet.
    std::atomic<bool> startPending{false};
    // The current operation has a file thread.
    std::atomic<bool> fileOperation{false};
    // A stop gave up waiting for a thread of the operation, which still runs.
    std::atomic<bool> abandoned{false};

    // The nine events, all manual-reset.
    platform::Event recordStopEvent{platform::Event::ResetMode::Manual};
    platform::Event recordDoneEvent{platform::Event::ResetMode::Manual};
    platform::Event recordFileReadyEvent{platform::Event::ResetMode::Manual};
    platform::Event playStopEvent{platform::Event::ResetMode::Manual};
    platform::Event playDoneEvent{platform::Event::ResetMode::Manual};
    platform::Event playStartEvent{platform::Event::ResetMode::Manual};
    platform::Event fileStopEvent{platform::Event::ResetMode::Manual};
    platform::Event fileDoneEvent{platform::Event::ResetMode::Manual};
    platform::Event playRoomEvent{platform::Event::ResetMode::Manual};

    // The file worker of the running file thread.
    Registered<FileWorker> fileWorker;

    // Names given to the last file starts, read by the file threads.
    std::string recordFileName;
    std::string playFileName;
};

}  // namespace nativeaudio
