/*
 * Reads capture sound from an ALSA PCM, running each library call through pcm_->run with a timeout
 * so a stuck device gives a result code instead of hanging. Frames read are appended to the
 * pending_ byte queue. read hands out exactly the requested size from that queue and leaves the
 * rest for the next call. start must run before read gets any sound; until then read only waits
 * for the wake event or the timeout. The first failure is stored in failure_ and returned by every
 * later call until close, after which calls report NotOpen.
 */
#include "platform/alsa/AlsaCapture.h"

#include <algorithm>
#include <cerrno>
#include <cstring>

#include "platform/alsa/AlsaSettings.h"
#include "platform/Thread.h"

namespace nativeaudio::platform::alsa {

namespace {

using Clock = std::chrono::steady_clock;

// Milliseconds left, truncated and never negative: 0.9 ms left counts as 0, so the deadline is
// treated as reached.
std::uint32_t remainingMs(Clock::time_point deadline) {
    const auto left = std::chrono::duration_cast<std::chrono::milliseconds>(deadline - Clock::now()).count();
    return left > 0 ? static_cast<std::uint32_t>(left) : 0;
}

}  // namespace

AlsaCapture::AlsaCapture(std::unique_ptr<AlsaPcm> pcm) : pcm_(std::move(pcm)) {
    // Room for a whole device buffer in bytes, bufferFrames × 2.
    pending_.reserve(static_cast<std::size_t>(pcm_->shape().bufferFrames) * SpeechBytesPerSample);
}

AlsaCapture::~AlsaCapture() {
    close();
}

SoundResult AlsaCapture::usable() const {
    // Closed takes precedence over a stored failure.
    if (closed_) {
        return toResult(SoundError::NotOpen);
    }
    return failure();
}

SoundResult AlsaCapture::fail(SoundResult code) {
    SoundResult none = SoundOk;
    // Replaces only SoundOk, so the first failure stays; a later call returns that earlier code,
    // not its own.
    failure_.compare_exchange_strong(none, code, std::memory_order_acq_rel);
    return failure();
}

SoundResult AlsaCapture::start() {
    if (const SoundResult result = usable(); result != SoundOk) {
        return result;
    }
    if (running_) {
        return SoundOk;
    }
    int error = 0;
    const SoundResult result = pcm_->run(
        [](const AlsaLibrary& alsa, snd_pcm_t* pcm) {
            // The stream is prepared only when it is in some other state, then started; a negative
            // code from either step comes back through error.
            if (alsa.snd_pcm_state(pcm) != SND_PCM_STATE_PREPARED) {
                if (const int prepared = alsa.snd_pcm_prepare(pcm); prepared < 0) {
                    return prepared;
                }
            }
            return alsa.snd_pcm_start(pcm);
        },
        error, CallTimeoutMs);
    if (result != SoundOk) {
        return fail(result);
    }
    if (error < 0) {
        const SoundResult code = streamErrorResult(error);
        // A start error that maps to Unspecified is returned without being stored, so start can be
        // tried again; other codes are stored.
        return code == toResult(SoundError::Unspecified) ? code : fail(code);
    }
    // Sound left from an earlier run is dropped, and both stall clocks start now so the time spent
    // stopped is not counted as a stall.
    pending_.clear();
    running_ = true;
    lastSound_ = Clock::now();
    lastLook_ = lastSound_;
    return SoundOk;
}

SoundResult AlsaCapture::recover(int error) {
    int recovered = 0;
    const SoundResult result = pcm_->run(
        [error](const AlsaLibrary& alsa, snd_pcm_t* pcm) {
            // The third argument 1 asks for silent recovery; the stream is started again
            // afterwards.
            if (const int again = alsa.snd_pcm_recover(pcm, error, 1); again < 0) {
                return again;
            }
            return alsa.snd_pcm_start(pcm);
        },
        recovered, CallTimeoutMs);
    if (result != SoundOk) {
        return fail(result);
    }
    if (recovered < 0) {
        return fail(streamErrorResult(recovered));
    }
    // Only overruns (-EPIPE) are counted; a recovered suspend (-ESTRPIPE) is not.
    if (error == -EPIPE) {
        overruns_.fetch_add(1, std::memory_order_relaxed);
    }
    return SoundOk;
}

SoundResult AlsaCapture::takeFromDevice(std::size_t wanted) {
    const Clock::time_point now = Clock::now();
    // When the reader has not looked for longer than StallGapMs, the silence is put down to the
    // reader and the stall clock restarts.
    if (now - lastLook_ > std::chrono::milliseconds(StallGapMs)) {
        lastSound_ = now;  // the reader was away, not the device
    }
    lastLook_ = now;
    const std::size_t have = pending_.size();
    if (have >= wanted) {
        return SoundOk;
    }
    // Only what is missing is asked for: wanting 640 bytes with 100 pending gives 270 frames.
    const auto frames = static_cast<snd_pcm_uframes_t>((wanted - have) / SpeechBytesPerSample);
    std::int16_t* const scratch = pcm_->scratch();
    // The frames asked for in one call are capped at bufferFrames + PeriodFrames.
    const snd_pcm_uframes_t room = pcm_->shape().bufferFrames + PeriodFrames;
    int got = 0;
    const SoundResult result = pcm_->run(
        [frames = std::min(frames, room), scratch](const AlsaLibrary& alsa, snd_pcm_t* pcm) {
            const snd_pcm_sframes_t available = alsa.snd_pcm_avail(pcm);
            if (available < 0) {
                return static_cast<int>(available);
            }
            // Reads only what is already available, so readi does not block; -EAGAIN counts as
            // nothing read.
            const auto take = std::min(static_cast<snd_pcm_uframes_t>(available), frames);
            if (take == 0) {
                return 0;
            }
            const snd_pcm_sframes_t read = alsa.snd_pcm_readi(pcm, scratch, take);
            return read == -EAGAIN ? 0 : static_cast<int>(read);
        },
        got, CallTimeoutMs);
    if (result != SoundOk) {
        return fail(result);
    }
    // An overrun or suspend is recovered instead of being stored as a failure.
    if (got == -EPIPE || got == -ESTRPIPE) {
        return recover(got);
    }
    if (got < 0) {
        return fail(streamErrorResult(got));
    }
    if (got > 0) {
        const auto* bytes = reinterpret_cast<const std::byte*>(scratch);
        pending_.insert(pending_.end(), bytes, bytes + static_cast<std::size_t>(got) * SpeechBytesPerSample);
        lastSound_ = Clock::now();
    } else if (Clock::now() - lastSound_ > std::chrono::milliseconds(StallTimeoutMs)) {
        return fail(toResult(SoundError::TimedOut));
    }
    return SoundOk;
}

SoundResult AlsaCapture::read(std::span<std::byte> buffer, std::uint32_t timeoutMs, Event* wake, StreamWait& outcome) {
    if (const SoundResult result = usable(); result != SoundOk) {
        return result;
    }
    // Only whole samples can be read: 641 bytes is refused.
    if (buffer.empty() || buffer.size() % SpeechBytesPerSample != 0) {
        return toResult(SoundError::InvalidParameter);
    }
    const Clock::time_point deadline = Clock::now() + std::chrono::milliseconds(timeoutMs);
    try {
        for (;;) {
            if (running_) {
                if (const SoundResult result = takeFromDevice(buffer.size()); result != SoundOk) {
                    return result;
                }
                if (pending_.size() >= buffer.size()) {
                    std::memcpy(buffer.data(), pending_.data(), buffer.size());
                    // Exactly buffer.size() bytes leave the queue; any surplus stays for the next
                    // read.
                    pending_.erase(pending_.begin(), pending_.begin() + static_cast<std::ptrdiff_t>(buffer.size()));
                    outcome = StreamWait::Ready;
                    return SoundOk;
                }
            }
            // The wake event is polled without waiting before the deadline check, so a signalled
            // wake is reported even when the time is already up.
            if (wake != nullptr && wake->wait(0) != WaitResult::TimedOut) {
                outcome = StreamWait::Woken;
                return SoundOk;
            }
            const std::uint32_t left = remainingMs(deadline);
            if (left == 0) {
                outcome = StreamWait::TimedOut;
                return SoundOk;
            }
            // Each wait is at most StreamWakeLatencyMs long, so a wake event is noticed within
            // that time even while the device wait blocks.
            const std::uint32_t slice = std::min(left, StreamWakeLatencyMs);
            if (running_) {
                int ready = 0;
                if (const SoundResult result =
                        pcm_->run([slice](const AlsaLibrary& alsa,
                                          snd_pcm_t* pcm) { return alsa.snd_pcm_wait(pcm, static_cast<int>(slice)); },
                                  ready, slice + CallTimeoutMs);
                    result != SoundOk) {
                    return fail(result);
                }
                // An error shows again at the next look at the device.
            } else if (wake != nullptr) {
                if (wake->wait(slice) != WaitResult::TimedOut) {
                    outcome = StreamWait::Woken;
                    return SoundOk;
                }
            } else {
                // Neither running nor wakeable: sleeps in slices until the deadline.
                sleepMs(slice);
            }
        }
    } catch (const std::bad_alloc&) {
        // Growing pending_ can fail; this is returned but not stored as a failure.
        return toResult(SoundError::OutOfMemory);
    }
}

SoundResult AlsaCapture::stop() {
    if (const SoundResult result = usable(); result != SoundOk) {
        return result;
    }
    // Queued sound is discarded even when not running.
    pending_.clear();
    if (!running_) {
        return SoundOk;
    }
    // Cleared before the drop, so reads stop taking from the device even if the drop fails.
    running_ = false;
    int error = 0;
    const SoundResult result =
        pcm_->run([](const AlsaLibrary& alsa, snd_pcm_t* pcm) { return alsa.snd_pcm_drop(pcm); }, error, CallTimeoutMs);
    if (result != SoundOk) {
        return fail(result);
    }
    // An error from the drop itself is returned but not stored.
    return error < 0 ? streamErrorResult(error) : SoundOk;
}

SoundResult AlsaCapture::close() {
    // Calling it again does nothing; the destructor relies on this, and later calls to start, read
    // or stop report NotOpen.
    if (closed_) {
        return SoundOk;
    }
    closed_ = true;
    running_ = false;
    pcm_->close();
    return SoundOk;
}

}  // namespace nativeaudio::platform::alsa
