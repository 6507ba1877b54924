#include "platform/alsa/AlsaPcm.h"

#include <atomic>
#include <cerrno>
#include <chrono>
#include <vector>

#include "platform/alsa/AlsaSettings.h"
#include "platform/alsa/AlsaTurn.h"
#include "platform/Thread.h"

namespace nativeaudio::platform::alsa {

struct AlsaPcm::Worker {
    explicit Worker(const AlsaLibrary& alsa) : library(alsa) {}

    const AlsaLibrary& library;
    // Touched by the worker thread only, once it runs.
    snd_pcm_t* pcm = nullptr;
    PcmShape shape;
    std::vector<std::int16_t> scratch;

    Event posted{Event::ResetMode::Auto};
    Event done{Event::ResetMode::Auto};
    TurnGate callers;  // one caller's call at a time
    Call job;          // written by the caller holding `callers` before it posts
    int result = 0;    // written by the worker before it tells `done`
    std::atomic<std::uint64_t> postedCall{0};
    std::atomic<std::uint64_t> doneCall{0};
    std::atomic<bool> stuck{false};
    std::atomic<bool> closing{false};

    // The worker thread: runs each posted call; once closing, closes the PCM
    // (after a stuck call has come back) and ends.
    static void run(std::shared_ptr<Worker>* owned) {
        const std::shared_ptr<Worker> self = std::move(*owned);
        delete owned;
        self->serve();
    }

    void serve() {
        for (;;) {
            posted.wait(CloseTimeoutMs);
            if (closing.load(std::memory_order_acquire)) {
                if (pcm != nullptr) {
                    library.snd_pcm_close(pcm);
                    pcm = nullptr;
                }
                return;
            }
            const std::uint64_t call = postedCall.load(std::memory_order_acquire);
            if (call == doneCall.load(std::memory_order_relaxed)) {
                continue;
            }
            result = job(library, pcm);
            doneCall.store(call, std::memory_order_release);
            done.set();
        }
    }
};

namespace {

using Clock = std::chrono::steady_clock;

// Bound of an open: the PulseAudio plugin connects to its server within it.
constexpr std::uint32_t OpenTimeoutMs = 5000;
// The piece of a call's bound waited for at a time.
constexpr std::uint32_t CallSliceMs = 50;

std::uint32_t remainingMs(Clock::time_point deadline) {
    const auto left = std::chrono::duration_cast<std::chrono::milliseconds>(deadline - Clock::now()).count();
    return left > 0 ? static_cast<std::uint32_t>(left) : 0;
}

SoundResult openErrorResult(int error, OpenStep& failedStep) {
    switch (-error) {
    case EBUSY:
    case EAGAIN:
        failedStep = OpenStep::Open;
        return toResult(SoundError::DeviceBusy);
    case ENOENT:
    case ENODEV:
    case ENXIO:
        failedStep = OpenStep::Caps;
        return toResult(SoundError::NoDevice);
    case EINVAL:
        failedStep = OpenStep::Open;
        return toResult(SoundError::BadFormat);
    case ECONNREFUSED:
        failedStep = OpenStep::Count;
        return toResult(SoundError::ServerUnreachable);
    case ENOMEM:
        failedStep = OpenStep::Open;
        return toResult(SoundError::OutOfMemory);
    case EMFILE:
    case ENFILE:
        failedStep = OpenStep::Open;
        return systemErrorResult(-error);
    default:
        failedStep = OpenStep::Open;
        return toResult(SoundError::Unspecified);
    }
}

// Sets up an open PCM for speech: interleaved 16-bit mono at 16 kHz (the plug
// layer converts where the device differs), 10 ms periods, a ring near the
// size asked for, started by the stream itself (never by a write or read).
// 0 or a negative errno; -EINVAL when the device takes no such format.
int configure(const AlsaLibrary& alsa, snd_pcm_t* pcm, std::uint32_t bufferFrames, PcmShape& shape) {
    snd_pcm_hw_params_t* hw = nullptr;
    if (const int error = alsa.snd_pcm_hw_params_malloc(&hw); error < 0) {
        return error;
    }
    snd_pcm_uframes_t period = PeriodFrames;
    snd_pcm_uframes_t buffer = bufferFrames;
    int error = alsa.snd_pcm_hw_params_any(pcm, hw);
    if (error >= 0) {
        error = alsa.snd_pcm_hw_params_set_rate_resample(pcm, hw, 1);
    }
    if (error >= 0) {
        error = alsa.snd_pcm_hw_params_set_access(pcm, hw, SND_PCM_ACCESS_RW_INTERLEAVED);
    }
    if (error >= 0) {
        error = alsa.snd_pcm_hw_params_set_format(pcm, hw, SND_PCM_FORMAT_S16_LE);
    }
    if (error >= 0) {
        error = alsa.snd_pcm_hw_params_set_channels(pcm, hw, SpeechChannels);
    }
    if (error >= 0) {
        error = alsa.snd_pcm_hw_params_set_rate(pcm, hw, SpeechSampleRate, 0);
    }
    if (error < 0) {
        alsa.snd_pcm_hw_params_free(hw);
        return -EINVAL;
    }
    int direction = 0;
    error = alsa.snd_pcm_hw_params_set_period_size_near(pcm, hw, &period, &direction);
    if (error >= 0) {
        error = alsa.snd_pcm_hw_params_set_buffer_size_near(pcm, hw, &buffer);
    }
    if (error >= 0) {
        error = alsa.snd_pcm_hw_params(pcm, hw);
    }
    if (error >= 0) {
        direction = 0;
        alsa.snd_pcm_hw_params_get_period_size(hw, &period, &direction);
        alsa.snd_pcm_hw_params_get_buffer_size(hw, &buffer);
        shape.periodFrames = static_cast<std::uint32_t>(period);
        shape.bufferFrames = static_cast<std::uint32_t>(buffer);
        shape.canPause = alsa.snd_pcm_hw_params_can_pause(hw) != 0;
    }
    alsa.snd_pcm_hw_params_free(hw);
    if (error < 0) {
        return error;
    }
    snd_pcm_sw_params_t* sw = nullptr;
    if (error = alsa.snd_pcm_sw_params_malloc(&sw); error < 0) {
        return error;
    }
    error = alsa.snd_pcm_sw_params_current(pcm, sw);
    if (error >= 0) {
        // Above the ring: no write or read ever starts the stream by itself.
        error = alsa.snd_pcm_sw_params_set_start_threshold(pcm, sw, 2 * buffer);
    }
    if (error >= 0) {
        error = alsa.snd_pcm_sw_params_set_avail_min(pcm, sw, period);
    }
    if (error >= 0) {
        error = alsa.snd_pcm_sw_params(pcm, sw);
    }
    alsa.snd_pcm_sw_params_free(sw);
    return error;
}

}  // namespace

AlsaPcm::AlsaPcm(std::shared_ptr<Worker> worker) noexcept : worker_(std::move(worker)) {}

AlsaPcm::~AlsaPcm() {
    close();
}

SoundResult AlsaPcm::open(const AlsaLibrary& library, const PcmRequest& request, Event& cancel,
                          std::unique_ptr<AlsaPcm>& pcm, OpenStep& failedStep) {
    failedStep = OpenStep::Open;
    std::unique_ptr<AlsaPcm> opened;
    Thread thread;
    try {
        auto worker = std::make_shared<Worker>(library);
        worker->scratch.resize(request.bufferFrames + PeriodFrames);
        opened.reset(new AlsaPcm(worker));
        auto* handed = new std::shared_ptr<Worker>(worker);
        if (!thread.start(&Worker::run, handed)) {
            delete handed;
            return toResult(SoundError::OutOfMemory);
        }
    } catch (...) {
        return toResult(SoundError::OutOfMemory);
    }
    opened->thread_ = std::move(thread);
    Worker& worker = *opened->worker_;
    const std::string name = request.name;
    const snd_pcm_stream_t stream =
        request.direction == WaveDirection::Input ? SND_PCM_STREAM_CAPTURE : SND_PCM_STREAM_PLAYBACK;
    const std::uint32_t bufferFrames = request.bufferFrames;
    Worker* shared = &worker;
    worker.job = [name, stream, bufferFrames, shared](const AlsaLibrary& alsa, snd_pcm_t*) {
        snd_pcm_t* handle = nullptr;
        if (const int error = alsa.snd_pcm_open(&handle, name.c_str(), stream, SND_PCM_NONBLOCK); error < 0) {
            return error;
        }
        if (const int error = configure(alsa, handle, bufferFrames, shared->shape); error < 0) {
            alsa.snd_pcm_close(handle);
            return error;
        }
        shared->pcm = handle;
        return 0;
    };
    const std::uint64_t call = worker.postedCall.fetch_add(1, std::memory_order_acq_rel) + 1;
    worker.posted.set();
    const Clock::time_point deadline = Clock::now() + std::chrono::milliseconds(OpenTimeoutMs);
    while (worker.doneCall.load(std::memory_order_acquire) != call) {
        const int signalled = waitAny({&worker.done, &cancel}, remainingMs(deadline));
        if (signalled == 1 || signalled == WaitAnyTimedOut || signalled == WaitAnyFailed) {
            if (worker.doneCall.load(std::memory_order_acquire) == call) {
                break;
            }
            // The open goes on by itself; the worker closes what it opened.
            worker.stuck.store(true, std::memory_order_release);
            return signalled == 1 ? toResult(SoundError::Cancelled) : toResult(SoundError::TimedOut);
        }
    }
    if (worker.result < 0) {
        return openErrorResult(worker.result, failedStep);
    }
    opened->shape_ = worker.shape;
    pcm = std::move(opened);
    return SoundOk;
}

SoundResult AlsaPcm::run(Call call, int& result, std::uint32_t timeoutMs) {
    Worker& worker = *worker_;
    if (worker.stuck.load(std::memory_order_acquire) || worker.closing.load(std::memory_order_acquire)) {
        return toResult(SoundError::TimedOut);
    }
    const Turn turn(worker.callers, timeoutMs);
    if (!turn) {
        return toResult(SoundError::TimedOut);
    }
    if (worker.stuck.load(std::memory_order_acquire)) {
        return toResult(SoundError::TimedOut);
    }
    worker.job = std::move(call);
    const std::uint64_t posted = worker.postedCall.fetch_add(1, std::memory_order_acq_rel) + 1;
    worker.posted.set();
    // Waited for in slices, counted rather than timed: a process held
    // stopped (a debugger, SIGSTOP) wakes past any deadline, but its device
    // thread was held as well and answers within a slice once it runs.
    const std::uint32_t slices = (timeoutMs + CallSliceMs - 1) / CallSliceMs;
    for (std::uint32_t slice = 0; worker.doneCall.load(std::memory_order_acquire) != posted; ++slice) {
        if (slice == slices) {
            worker.stuck.store(true, std::memory_order_release);
            return toResult(SoundError::TimedOut);
        }
        worker.done.wait(CallSliceMs);
    }
    result = worker.result;
    return SoundOk;
}

std::int16_t* AlsaPcm::scratch() noexcept {
    return worker_->scratch.data();
}

bool AlsaPcm::isStuck() const noexcept {
    return worker_->stuck.load(std::memory_order_acquire);
}

void AlsaPcm::close() noexcept {
    if (!worker_ || worker_->closing.exchange(true, std::memory_order_acq_rel)) {
        return;
    }
    worker_->posted.set();
    if (worker_->stuck.load(std::memory_order_acquire) || !thread_.joinFor(CloseTimeoutMs)) {
        // A call or the close itself hangs in the device: the thread closes
        // the PCM when it comes back, on its own.
        thread_.detach();
    }
}

SoundResult streamErrorResult(int error) noexcept {
    switch (-error) {
    case ENODEV:
    case ENXIO:
        return toResult(SoundError::DeviceRemoved);
    case EIO:
    case EBADFD:
    case ECONNRESET:
    case ENOTCONN:
    case ESHUTDOWN:
    case EPIPE:
        return toResult(SoundError::ServerLost);
    case EAGAIN:
        return toResult(SoundError::TimedOut);
    case ENOMEM:
        return toResult(SoundError::OutOfMemory);
    default:
        return toResult(SoundError::Unspecified);
    }
}

}  // namespace nativeaudio::platform::alsa
