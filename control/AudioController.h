#pragma once

#include <atomic>
#include <cstdint>
#include <limits>
#include <memory>
#include <new>
#include <span>
#include <string>

#include "devices/WavePlayer.h"
#include "devices/WaveRecorder.h"
#include "platform/Event.h"
#include "platform/Thread.h"
#include "queues/BusyFlag.h"
#include "queues/Operation.h"
#include "queues/PlayQueue.h"
#include "queues/RecordQueue.h"
#include "queues/Registered.h"

namespace nativeaudio {

// The one object through which everything happens: it owns the record and
// play queues, starts the threads of an operation (capture or playback,
// plus a file thread for file operations), stops them, toggles pause and
// routes Java's polling calls to the right queue.
//
// Four operations, never two at once: record to file, record to buffer,
// play from file, play from buffer. The threads receive the controller's
// Operation and their queue, and coordinate through its transitions. Every operation may be called from
// several Java threads at once; starts, stops and pauses run one at a time.
//
// Lifetime rules: a start is refused from the moment an earlier start was
// accepted until that operation's device thread has finished its queue;
// stopAll and destruction return only after every thread of the operation
// has ended, so no queue, event or controller goes away under a thread.
class AudioController {
public:
    // Creates a controller whose recordings treat sound that comes faster
    // than their consumer takes it as `backlog` says (see RecordQueue.h):
    // NativeAudio's drops it, the Java package's keep it. When the system has
    // no mixer, none is created and `error` is "Отсутствуют микшеры!"
    // (NoMixerText, in UTF-8); when memory or system events cannot be had,
    // "Memory allocation error.".
    static std::unique_ptr<AudioController> create(std::string& error, Backlog backlog = Backlog::Drop) noexcept;

    // Stops all activity first.
    virtual ~AudioController();

    // `delete` stops the operation, waiting a bounded time. Threads that did
    // not end in time (a file or device that does not answer) are left to
    // end by themselves, and the last of them frees the controller, so
    // nothing they use goes away under them.
    static void operator delete(AudioController* controller, std::destroying_delete_t) noexcept;
    static void* operator new(std::size_t size, const std::nothrow_t&) noexcept;

    // The very last step of every thread of an operation.
    static void endOfThread(AudioController* controller) noexcept;

    AudioController(const AudioController&) = delete;
    AudioController& operator=(const AudioController&) = delete;

    // --- operations for Java --------------------------------------------------------
    // Starts return false when an operation is active or a thread cannot be
    // started; a file or device that fails shows later as an error text and
    // a stop report. The file name is copied at once. `device` is the
    // identifier of the device to use (platform::listSoundDevices), copied at
    // once; null or empty for the default device.
    bool startRecordFile(const char* name, const char* device = nullptr) noexcept;
    bool startRecordBuffer(const char* device = nullptr) noexcept;
    // A buffer recording without its start-up wait: capture begins as soon as
    // the device is open (the Java package's recorder; NativeAudio keeps the wait).
    bool startRecordBufferAtOnce(const char* device = nullptr) noexcept;
    bool startPlayFile(const char* name, const char* device = nullptr) noexcept;
    bool startPlayBuffer(const char* device = nullptr) noexcept;
    // Stops whatever runs, also an operation still starting up; always true.
    // Returns once every thread of the operation has ended.
    bool stopAll() noexcept;
    // True when recording or playback was paused by this call; false when it
    // was resumed, or when nothing runs.
    bool togglePause() noexcept;

    // Playback from buffer: one piece of whole frames (at most 300 bytes).
    bool pushPlayBytes(const std::uint8_t* bytes, std::int32_t length, bool last) noexcept;
    // During playback: discard the queued sound, the next piece restarts the
    // stream. During recording: the time starts again from zero.
    bool resetStream() noexcept;
    // Recording to buffer: the oldest block encoded into out[0..89]. Refused
    // during a file recording, whose file receives every block. Where the
    // recordings keep their backlog, also the blocks left at the end, until
    // the next start.
    bool popRecordBytes(std::uint8_t* out) noexcept;

    // Once-only reports; out receives one double (seconds) or the error text
    // (at least 257 bytes). The record queue's error is reported first.
    bool takePlayStopped(double* out) noexcept { return playQueue.takeStopped(out); }
    bool takePlayTime(double* out) noexcept { return playQueue.takeTime(out); }
    bool takeRecordStopped(double* out) noexcept { return recordQueue.takeStopped(out); }
    bool takeRecordTime(double* out) noexcept { return recordQueue.takeTime(out); }
    bool takeError(char* out) noexcept;
    // The same with the error's kind (its source and code) for the package.
    bool takeError(char* out, ErrorKind& kind) noexcept;
    // The whole text (up to 256 characters), cut at a character boundary only
    // when `out` is shorter than ErrorTextStorageBytes.
    bool takeError(std::span<char> out) noexcept;
    // Recorded blocks dropped for a full record queue since the controller was made.
    std::uint32_t droppedRecordBlocks() const noexcept { return recordQueue.droppedBlocks(); }
    std::int16_t takePeak() noexcept { return recordQueue.takePeak(); }
    bool isBuffering() const noexcept { return playQueue.isBuffering(); }

    // --- for the Java package ---------------------------------------------------------
    // The playback's volume from now on, a linear factor of the amplitude from
    // 0.0 to 1.0 (see devices/PlaybackVolume.h): from the next buffer the
    // running playback writes, and for every later playback. Until it is
    // first called, the samples go to the device as decoded.
    void setPlaybackVolume(float linear) noexcept { playbackVolume.store(linear, std::memory_order_relaxed); }
    // Recordings started from now on also hand the samples of each block, as
    // encoded, to takeRecordedPcm. False when memory for it could not be had.
    bool tapRecordedPcm() noexcept { return recordQueue.tapPcm(); }
    // The 720 samples of the oldest tapped block; false when there is none.
    bool takeRecordedPcm(std::int16_t* out) noexcept { return recordQueue.takePcm(out); }
    // Tapped blocks dropped because nobody took them in time.
    std::uint32_t droppedPcmBlocks() const noexcept { return recordQueue.droppedPcmBlocks(); }

    // Pauses (true) or resumes (false) what runs, unless it is so already; true when
    // it is as asked afterwards, false when nothing runs or the device refused.
    bool setPaused(bool paused) noexcept;
    // Waits up to `timeoutMs` for something to report (a block, a time step, the
    // stop, an error, tapped samples, a freed play slot) or for wakeReportWaiter;
    // false when the time passed. One waiter at a time.
    bool awaitReport(std::uint32_t timeoutMs) noexcept { return operation.awaitReport(timeoutMs); }
    void wakeReportWaiter() noexcept { operation.wakeReportWaiter(); }
    // The samples the record and play times count.
    std::int64_t recordedSamples() const noexcept { return recordQueue.elapsedSamples(); }
    std::int64_t playedSamples() const noexcept { return playQueue.elapsedSamples(); }
    // Recorded blocks that consumers (Java or the record file) have taken since the
    // controller was made.
    std::uint64_t takenRecordBlocks() const noexcept { return recordQueue.takenBlocks(); }
    // The files of the last starts, for naming them in reports.
    const std::string& recordFileName() const noexcept { return operation.recordFileName(); }
    const std::string& playFileName() const noexcept { return operation.playFileName(); }

    // No operation runs or is starting up.
    bool isIdle() const noexcept { return operation.isIdle(); }

    // Tests look inside through this class, which only they define.
    friend class ControllerTestView;

private:
    explicit AudioController(Backlog backlog) noexcept : recordQueue(operation, backlog) {}

    using ThreadFunction = void (*)(AudioController*);
    // The thread entries of an operation: each runs its engine or file worker
    // on the controller's operation and queue, then gives up its reference.
    static void runCapture(AudioController* controller);
    static void runPlayback(AudioController* controller);
    static void runRecordFile(AudioController* controller);
    static void runPlayFile(AudioController* controller);

    bool beginStart(Direction direction, const char* fileName, const char* device, FrameQueue& queue) noexcept;
    // A playback runs or was accepted and is starting up: its queue is armed.
    bool isPlaybackStarted() const noexcept;
    static bool prepareQueue(FrameQueue& queue, int blockSize) noexcept;
    bool startThreads(Direction direction, FrameQueue& queue, ThreadFunction deviceFunction,
                      ThreadFunction fileFunction) noexcept;
    bool startThread(platform::Thread& thread, ThreadFunction function) noexcept;
    void stopRecording() noexcept;
    void stopPlayback() noexcept;
    void joinThreads() noexcept;
    void joinOrAbandonThreads(FrameQueue& queue) noexcept;
    void releaseThreads() noexcept;
    static void releaseReference(AudioController* controller) noexcept;

    // The hand-over between the threads of the current operation. Declared
    // before the queues, which report to it.
    Operation operation;
    RecordQueue recordQueue{operation};
    PlayQueue playQueue{operation};
    // The engines that the running device threads have registered.
    Registered<WaveRecorder> recorder;
    Registered<WavePlayer> player;

    // Starts, stops and pauses run one at a time.
    BusyFlag controlBusy;
    platform::Thread deviceThread;
    platform::Thread fileThread;
    // The owner's reference and one per running thread of an operation.
    std::atomic<int> references{1};
    // The playback volume set through setPlaybackVolume; NaN (full) until then.
    std::atomic<float> playbackVolume{std::numeric_limits<float>::quiet_NaN()};
};

}  // namespace nativeaudio
