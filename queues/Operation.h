#pragma once

#include <atomic>
#include <cstdint>
#include <string>

#include "platform/Event.h"
#include "platform/Thread.h"
#include "queues/AudioConstants.h"
#include "queues/FileWorker.h"
#include "queues/Registered.h"

namespace nativeaudio {

// Which engine an operation runs.
enum class Direction { None, Recording, Playback };

// The hand-over between the threads of one recording or playback, in one
// place: the operation's flags, its nine manual-reset events, the file worker
// a file thread has registered and the name of its file. Every other object
// calls the transitions below; none touches a flag or an event itself.
//
// The threads: the controller (on Java threads, one control call at a time)
// accepts a start, starts the threads and stops them; the device thread (the
// capture or playback engine) marks its start, waits for data or a file and
// for stop requests, and ends the operation; the file thread opens its file,
// transfers and ends. Flags are sequentially consistent atomics, and every
// event signal orders what was written before it for the thread it wakes.
class Operation {
public:
    Operation() noexcept;
    Operation(const Operation&) = delete;
    Operation& operator=(const Operation&) = delete;

    // False when the system could not create every event.
    [[nodiscard]] bool hasEvents() const noexcept;

    // --- the controller --------------------------------------------------------------
    // No operation runs or is starting up: a start may be accepted.
    [[nodiscard]] bool isIdle() const noexcept;
    // Accepts a start in `direction`, into or from the file `fileName` (null
    // for Java's buffers), on the device `deviceId` (null or empty: the
    // default device): clears the failure and abandon marks and arms the
    // events of that kind of operation. False only when the name could not be
    // copied (out of memory); nothing is armed then.
    [[nodiscard]] bool acceptStart(Direction direction, const char* fileName, const char* deviceId = nullptr) noexcept;
    // The threads are about to start; from now until the device thread ends
    // the operation, starts are refused.
    void threadsStarting(bool withFileThread) noexcept;
    // Stops a start whose device thread could not be started: the file thread
    // already running is told to end. Then await the file thread's end.
    void cancelStart(Direction direction) noexcept;
    // The capture or playback engine runs: set when its run begins, cleared
    // when its thread has finished the queue.
    [[nodiscard]] bool isRecording() const noexcept { return recording.load(); }
    [[nodiscard]] bool isPlaying() const noexcept { return playing.load(); }
    // The direction of the start accepted last.
    [[nodiscard]] Direction startedDirection() const noexcept { return started.load(); }
    [[nodiscard]] bool isStartPending() const noexcept { return startPending.load(); }
    [[nodiscard]] bool hasFileThread() const noexcept { return fileOperation.load(); }
    [[nodiscard]] bool isFileBusy() const noexcept { return fileBusy.load(); }
    // The stop of a recording: arm its end signal, then request the stop (of
    // an engine not registered yet, cancel its start-up wait), then await the
    // end. Arming first means an end in between is never missed.
    void armRecordEnd() noexcept;
    void requestRecordStop() noexcept;
    // The stop of a playback, in the same order; the engine is told first.
    void armPlayEnd() noexcept;
    void requestPlayStop() noexcept;
    // Tells the file thread to end: its worker gives up the piece it pushes,
    // and a wait for room or for the next write wakes at once.
    void requestFileStop() noexcept;
    void armFileEnd() noexcept;
    // Each waits at most 500 ms for the end signal (a recording `extraMs`
    // more, the time its stop may take to deliver what the device held); a
    // thread already gone needs no wait.
    void awaitRecordEnd(const platform::Thread& thread, std::uint32_t extraMs) noexcept;
    void awaitPlayEnd(const platform::Thread& thread) noexcept;
    void awaitFileEnd(const platform::Thread& thread) noexcept;
    // A stop gave up waiting for a thread of the operation. True for the first
    // call of an operation, so the reason is reported once.
    bool abandon() noexcept { return !abandoned.exchange(true); }
    [[nodiscard]] bool isAbandoned() const noexcept { return abandoned.load(); }

    // --- any thread of the operation -----------------------------------------------
    // An error happened; every thread of the operation winds down.
    void fail() noexcept { failed.store(true); }
    [[nodiscard]] bool hasFailed() const noexcept { return failed.load(); }

    // --- the capture engine ----------------------------------------------------------
    // Waits up to `timeoutMs` for the record file to be ready or for a stop.
    void awaitRecordFileOrStop(std::uint32_t timeoutMs) noexcept;
    // The engine's run begins: the start is no longer pending.
    void recordingStarted() noexcept;
    [[nodiscard]] bool recordStopRequested() noexcept;
    // The stop signal, for the device layer to end an opening at once. Only
    // waited on.
    platform::Event& recordCancelSignal() noexcept { return recordStopEvent; }
    // The capture thread's last step.
    void recordingEnded() noexcept { recordDoneEvent.set(); }

    // --- the playback engine ---------------------------------------------------------
    enum class StartWait { Data, Stop, TimedOut };
    // Waits up to `timeoutMs` for the first data or the opened play file.
    [[nodiscard]] StartWait awaitPlayStart(std::uint32_t timeoutMs) noexcept;
    void playingStarted() noexcept;
    [[nodiscard]] bool playStopRequested() noexcept;
    // Rests up to `timeoutMs`; true when a stop request ended the rest.
    bool restUntilPlayStop(std::uint32_t timeoutMs) noexcept;
    enum class DeviceWait { Device, Stop, TimedOut };
    // Waits up to `timeoutMs` for the device's event or a stop request.
    [[nodiscard]] DeviceWait awaitDeviceOrPlayStop(platform::Event& deviceEvent, std::uint32_t timeoutMs) noexcept;
    platform::Event& playCancelSignal() noexcept { return playStopEvent; }
    void playbackEnded() noexcept { playDoneEvent.set(); }

    // --- the device thread's end -----------------------------------------------------
    // If the operation has a file thread, tells it to stop and waits until it
    // has closed its file (a record-file thread first writes what is queued).
    void endFileThread() noexcept;
    // The queue was released: starts are accepted again.
    void engineEnded() noexcept;

    // --- the frame queues --------------------------------------------------------------
    // A piece of a playback was stored while pre-rolling: the engine may begin.
    void playDataReady() noexcept { playStartEvent.set(); }
    // The play queue is full: a producer waits for room.
    void playQueueFull() noexcept { playRoomEvent.reset(); }
    // The engine took a slot.
    void playRoomFreed() noexcept {
        playRoomEvent.set();
        reportEvent.set();
    }

    // --- the consumer that waits for reports (the Java package's polling thread) ---------
    // Something for the consumer: a block, a time step, a stop report, an error text,
    // tapped samples or a freed play slot. Each one signals once.
    void reportReady() noexcept { reportEvent.set(); }
    // Ends the consumer's current or next wait at once (a stop was asked for).
    void wakeReportWaiter() noexcept { reportWakeEvent.set(); }
    // Waits up to `timeoutMs` for a report or a wake; false when the time passed.
    [[nodiscard]] bool awaitReport(std::uint32_t timeoutMs) noexcept;

    // --- the file threads --------------------------------------------------------------
    void registerFileWorker(FileWorker* worker) noexcept { fileWorker.set(worker); }
    [[nodiscard]] bool hasFileWorker() const noexcept { return fileWorker.isSet(); }
    [[nodiscard]] const std::string& recordFileName() const noexcept { return recordFile; }
    [[nodiscard]] const std::string& playFileName() const noexcept { return playFile; }
    // The devices chosen by the last starts; empty for the default device.
    [[nodiscard]] const std::string& recordDeviceId() const noexcept { return recordDevice; }
    [[nodiscard]] const std::string& playDeviceId() const noexcept { return playDevice; }
    // The record file exists: capture may begin.
    void recordFileReady() noexcept { recordFileReadyEvent.set(); }
    // The play file is open: the engine may begin and the reader has room.
    void playFileReady() noexcept;
    // The file could not be opened, a transfer failed or the whole file was
    // read: the file thread's loop ends.
    void fileTransferEnds() noexcept { fileStopEvent.set(); }
    // The transfer loop begins.
    void fileTransferBegins() noexcept { fileBusy.store(true); }
    [[nodiscard]] bool fileStopRequested() noexcept;
    // The stop signal, for a read that waits for data (a FIFO) to end at
    // once. Only waited on.
    platform::Event& fileCancelSignal() noexcept { return fileStopEvent; }
    // Rests up to `timeoutMs`; true when a stop request ended the rest.
    bool restUntilFileStop(std::uint32_t timeoutMs) noexcept;
    // Waits for room in the play queue; false when the file thread must stop.
    [[nodiscard]] bool awaitPlayRoom() noexcept;
    // The file is closed: the file thread's last step.
    void fileThreadEnded() noexcept;

    // Tests observe the signals through this class, which only they define.
    friend class OperationTestView;

private:
    void awaitEnd(platform::Event& endEvent, const platform::Thread& thread,
                  std::uint32_t timeoutMs = ThreadEndTimeoutMs) noexcept;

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
    // The direction of the start accepted last.
    std::atomic<Direction> started{Direction::None};
    // The current operation has a file thread.
    std::atomic<bool> fileOperation{false};
    // A stop gave up waiting for a thread of the operation, which still runs.
    std::atomic<bool> abandoned{false};

    platform::Event recordStopEvent{platform::Event::ResetMode::Manual};
    platform::Event recordDoneEvent{platform::Event::ResetMode::Manual};
    platform::Event recordFileReadyEvent{platform::Event::ResetMode::Manual};
    platform::Event playStopEvent{platform::Event::ResetMode::Manual};
    platform::Event playDoneEvent{platform::Event::ResetMode::Manual};
    platform::Event playStartEvent{platform::Event::ResetMode::Manual};
    platform::Event fileStopEvent{platform::Event::ResetMode::Manual};
    platform::Event fileDoneEvent{platform::Event::ResetMode::Manual};
    platform::Event playRoomEvent{platform::Event::ResetMode::Manual};
    platform::Event reportEvent{platform::Event::ResetMode::Auto};
    platform::Event reportWakeEvent{platform::Event::ResetMode::Auto};

    // The file worker of the running file thread.
    Registered<FileWorker> fileWorker;

    // Names given to the last file starts, read by the file threads. Written
    // only by acceptStart, before the threads that read them start.
    std::string recordFile;
    std::string playFile;
    std::string recordDevice;
    std::string playDevice;
};

}  // namespace nativeaudio
