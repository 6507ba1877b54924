#include "platform/alsa/AlsaPlayback.h"

#include <algorithm>
#include <cerrno>
#include <cstring>

#include "platform/alsa/AlsaSettings.h"
#include "platform/Thread.h"

namespace nativeaudio::platform::alsa {

namespace {

using Clock = std::chrono::steady_clock;

// Added to a call's result when it found the device run empty (and set it up
// again): frames never reach this bit.
constexpr int UnderrunFlag = 1 << 28;
// Added to a look's result (with 0) when the device has run empty and was
// left so: it took everything written, which a plugin may still be playing.
constexpr int RanEmptyFlag = 1 << 27;
// Writes of one block into a device that takes it in parts (10 ms apart).
constexpr int WriteTries = 50;
// Prepares of a device whose plugin failed to set it up at once.
constexpr int PrepareTries = 3;
constexpr std::uint32_t PrepareRetryMs = 20;

std::uint32_t remainingMs(Clock::time_point deadline) {
    const auto left = std::chrono::duration_cast<std::chrono::milliseconds>(deadline - Clock::now()).count();
    return left > 0 ? static_cast<std::uint32_t>(left) : 0;
}

// Sets a stopped device up for the next sound. The PulseAudio plugin does so
// by connecting a new stream to its server, which now and then fails at once
// with EIO right after the old one went (seen on a loaded machine): it is
// tried again a few times before it counts.
int prepareAgain(const AlsaLibrary& alsa, snd_pcm_t* pcm) {
    int prepared = alsa.snd_pcm_prepare(pcm);
    for (int tries = 1; prepared == -EIO && tries < PrepareTries; ++tries) {
        alsa.snd_pcm_drop(pcm);
        sleepMs(PrepareRetryMs);
        prepared = alsa.snd_pcm_prepare(pcm);
    }
    return prepared;
}

// Sets up a device that ran empty again: UnderrunFlag, or a negative errno.
int recoverUnderrun(const AlsaLibrary& alsa, snd_pcm_t* pcm) {
    const int prepared = prepareAgain(alsa, pcm);
    return prepared < 0 ? prepared : UnderrunFlag;
}

// Frames written and not played yet (snd_pcm_delay: the device's own
// latency included; a plugin's free room, snd_pcm_avail, can run past its
// ring), at most `written`; RanEmptyFlag when the device had run empty, which
// a writer (`recover`) sets up again (UnderrunFlag instead). Negative errno on failure. A
// device that ran empty at the end of a stream is left so until the next
// write: the PulseAudio plugin sets up a stream again by reconnecting it.
// `ring` is the device's ring in frames.
int unplayedFrames(const AlsaLibrary& alsa, snd_pcm_t* pcm, std::uint64_t written, std::uint32_t ring, bool recover) {
    const snd_pcm_state_t state = alsa.snd_pcm_state(pcm);
    switch (state) {
    case SND_PCM_STATE_XRUN:
        return recover ? recoverUnderrun(alsa, pcm) : RanEmptyFlag;
    case SND_PCM_STATE_PREPARED:
    case SND_PCM_STATE_RUNNING:
    case SND_PCM_STATE_PAUSED:
    case SND_PCM_STATE_DRAINING:
        break;
    default:
        return 0;
    }
    // Not started, or started a moment ago, the PulseAudio plugin has no
    // timing from its server yet and its delay fails (EIO): what the ring
    // holds is what is unplayed then.
    snd_pcm_sframes_t frames = 0;
    const int error = state == SND_PCM_STATE_PREPARED ? -EIO : alsa.snd_pcm_delay(pcm, &frames);
    if (error == -EPIPE) {
        return recover ? recoverUnderrun(alsa, pcm) : RanEmptyFlag;
    }
    if (error < 0) {
        const snd_pcm_sframes_t available = alsa.snd_pcm_avail(pcm);
        if (available == -EPIPE) {
            return recover ? recoverUnderrun(alsa, pcm) : RanEmptyFlag;
        }
        if (available < 0) {
            return error;
        }
        frames = static_cast<snd_pcm_sframes_t>(ring) - std::min<snd_pcm_sframes_t>(available, ring);
    }
    return static_cast<int>(
        std::min<std::uint64_t>(static_cast<std::uint64_t>(std::max<snd_pcm_sframes_t>(frames, 0)), written));
}

}  // namespace

AlsaPlayback::AlsaPlayback(std::unique_ptr<AlsaPcm> pcm, const StreamLayout& layout)
    : pcm_(std::move(pcm)),
      blockBytes_(layout.blockBytes),
      limitFrames_(layout.totalBytes() == 0
                       ? pcm_->shape().bufferFrames
                       : std::min(pcm_->shape().bufferFrames, layout.totalBytes() / SpeechBytesPerSample)),
      lastMove_(Clock::now()) {
    recent_.reserve(pcm_->shape().bufferFrames);
}

AlsaPlayback::~AlsaPlayback() {
    close();
}

SoundResult AlsaPlayback::usable() const {
    if (closed_.load(std::memory_order_acquire)) {
        return toResult(SoundError::NotOpen);
    }
    return failure();
}

SoundResult AlsaPlayback::fail(SoundResult code) {
    SoundResult none = SoundOk;
    failure_.compare_exchange_strong(none, code, std::memory_order_acq_rel);
    return failure();
}

SoundResult AlsaPlayback::runCall(AlsaPcm::Call call, int& result, std::uint32_t timeoutMs) {
    if (const SoundResult outcome = pcm_->run(std::move(call), result, timeoutMs); outcome != SoundOk) {
        return fail(outcome);
    }
    if (result >= UnderrunFlag) {
        underruns_.fetch_add(1, std::memory_order_relaxed);
        result -= UnderrunFlag;
    }
    ranEmpty_ = result >= RanEmptyFlag;
    if (ranEmpty_) {
        result -= RanEmptyFlag;
    }
    if (result < 0) {
        const SoundResult code = streamErrorResult(result);
        return code == toResult(SoundError::Unspecified) ? code : fail(code);
    }
    return SoundOk;
}

SoundResult AlsaPlayback::heldFrames(std::uint32_t& held) {
    int frames = 0;
    const std::uint64_t written = written_;
    if (const SoundResult result = runCall(
            [written, ring = pcm_->shape().bufferFrames](const AlsaLibrary& alsa, snd_pcm_t* pcm) {
                const int unplayed = unplayedFrames(alsa, pcm, written, ring, false);
                if (unplayed < 0 || unplayed >= RanEmptyFlag) {
                    return unplayed;
                }
                // What the ring itself has no room for counts too, so that a
                // block found room for goes into it whole.
                const snd_pcm_sframes_t available = alsa.snd_pcm_avail(pcm);
                const int occupied = available < 0 ? 0
                                                   : static_cast<int>(static_cast<snd_pcm_sframes_t>(ring) -
                                                                      std::min<snd_pcm_sframes_t>(available, ring));
                return std::max(unplayed, occupied);
            },
            frames, CallTimeoutMs);
        result != SoundOk) {
        return result;
    }
    held = ranEmpty_ ? stillPlaying() : static_cast<std::uint32_t>(frames);
    return SoundOk;
}

std::uint32_t AlsaPlayback::stillPlaying() const {
    const auto elapsedMs = std::chrono::duration_cast<std::chrono::milliseconds>(Clock::now() - lastDelayAt_).count();
    const auto played = static_cast<std::uint64_t>(std::max<std::int64_t>(elapsedMs, 0)) * SpeechSampleRate / 1000;
    return lastDelay_ > played ? static_cast<std::uint32_t>(lastDelay_ - played) : 0;
}

SoundResult AlsaPlayback::checkProgress(std::uint32_t held) {
    const std::uint64_t played = written_ > held ? written_ - held : 0;
    const Clock::time_point now = Clock::now();
    const bool away = now - lastLook_ > std::chrono::milliseconds(StallGapMs);  // the caller was held up
    lastLook_ = now;
    if (played != lastPlayed_ || held == 0 || paused_ || away) {
        lastPlayed_ = played;
        lastMove_ = now;
        return SoundOk;
    }
    if (now - lastMove_ > std::chrono::milliseconds(StallTimeoutMs)) {
        return fail(toResult(SoundError::TimedOut));
    }
    return SoundOk;
}

void AlsaPlayback::remember(const std::int16_t* samples, std::size_t count) {
    const std::size_t keep = pcm_->shape().bufferFrames;
    if (count >= keep) {
        recent_.assign(samples + (count - keep), samples + count);
        return;
    }
    if (recent_.size() + count > keep) {
        recent_.erase(recent_.begin(), recent_.begin() + static_cast<std::ptrdiff_t>(recent_.size() + count - keep));
    }
    recent_.insert(recent_.end(), samples, samples + count);
}

SoundResult AlsaPlayback::awaitRoom(std::uint32_t bytes, std::uint32_t timeoutMs, Event* wake, StreamWait& outcome) {
    if (const SoundResult result = usable(); result != SoundOk) {
        return result;
    }
    if (bytes > blockBytes_ || bytes % SpeechBytesPerSample != 0) {
        return toResult(SoundError::InvalidParameter);
    }
    const std::uint32_t frames = bytes / SpeechBytesPerSample;
    const Clock::time_point deadline = Clock::now() + std::chrono::milliseconds(timeoutMs);
    for (;;) {
        {
            // A pause under way holds the state a moment: look again later.
            if (const Turn turn(turns_, StreamWakeLatencyMs); turn) {
                if (const SoundResult result = usable(); result != SoundOk) {
                    return result;
                }
                std::uint32_t held = 0;
                if (const SoundResult result = heldFrames(held); result != SoundOk) {
                    return result;
                }
                if (held + frames <= limitFrames_) {
                    outcome = StreamWait::Ready;
                    return SoundOk;
                }
                if (const SoundResult result = checkProgress(held); result != SoundOk) {
                    return result;
                }
            }
        }
        if (wake != nullptr && wake->wait(0) != WaitResult::TimedOut) {
            outcome = StreamWait::Woken;
            return SoundOk;
        }
        const std::uint32_t left = remainingMs(deadline);
        if (left == 0) {
            outcome = StreamWait::TimedOut;
            return SoundOk;
        }
        const std::uint32_t slice = std::min(left, StreamWakeLatencyMs);
        if (wake != nullptr) {
            if (wake->wait(slice) != WaitResult::TimedOut) {
                outcome = StreamWait::Woken;
                return SoundOk;
            }
        } else {
            sleepMs(slice);
        }
    }
}

SoundResult AlsaPlayback::write(std::span<const std::byte> data) {
    if (data.empty() || data.size() > blockBytes_ || data.size() % SpeechBytesPerSample != 0) {
        return usable() != SoundOk ? usable() : toResult(SoundError::InvalidParameter);
    }
    const Turn turn(turns_, ControlWaitMs);
    if (!turn) {
        return toResult(SoundError::TimedOut);
    }
    if (const SoundResult result = usable(); result != SoundOk) {
        return result;
    }
    const auto frames = static_cast<std::uint32_t>(data.size() / SpeechBytesPerSample);
    std::int16_t* const scratch = pcm_->scratch();
    std::memcpy(scratch, data.data(), data.size());
    const std::uint64_t before = written_;
    const bool paused = paused_;
    int written = 0;
    if (const SoundResult result = runCall(
            [frames, scratch, before, paused, ring = pcm_->shape().bufferFrames](const AlsaLibrary& alsa,
                                                                                 snd_pcm_t* pcm) {
                // Room was found by awaitRoom; a device's delay may grow a
                // little between two looks (a plugin estimates it), so the
                // ring alone decides here.
                const int held = unplayedFrames(alsa, pcm, before, ring, true);
                if (held < 0) {
                    return held;
                }
                int underrun = held & UnderrunFlag;
                // The ring has room for it; a device that takes it in parts
                // gets the rest as it makes room, within a bound.
                snd_pcm_uframes_t done = 0;
                for (int tries = 0; done < frames && tries < WriteTries; ++tries) {
                    const snd_pcm_sframes_t put = alsa.snd_pcm_writei(pcm, scratch + done, frames - done);
                    if (put == -EPIPE || put == -ESTRPIPE) {
                        // Ran empty since the look above: set up again and go on.
                        const int recovered = put == -EPIPE ? prepareAgain(alsa, pcm)
                                                            : alsa.snd_pcm_recover(pcm, static_cast<int>(put), 1);
                        if (recovered < 0) {
                            return recovered;
                        }
                        underrun = UnderrunFlag;
                    } else if (put == -EAGAIN) {
                        alsa.snd_pcm_wait(pcm, static_cast<int>(StreamWakeLatencyMs));
                    } else if (put < 0) {
                        return done > 0 ? static_cast<int>(done) + underrun : static_cast<int>(put);
                    } else {
                        done += static_cast<snd_pcm_uframes_t>(put);
                    }
                }
                if (!paused && alsa.snd_pcm_state(pcm) == SND_PCM_STATE_PREPARED) {
                    if (const int started = alsa.snd_pcm_start(pcm); started < 0) {
                        return started;
                    }
                }
                return static_cast<int>(done) + underrun;
            },
            written, CallTimeoutMs);
        result != SoundOk) {
        return result;
    }
    // The ring had room for all of it (checked in the call), so all of it went in.
    remember(reinterpret_cast<const std::int16_t*>(data.data()), static_cast<std::size_t>(written));
    written_ += static_cast<std::uint64_t>(written);
    return static_cast<std::uint32_t>(written) == frames ? SoundOk : toResult(SoundError::StillPlaying);
}

SoundResult AlsaPlayback::unplayedBytes(std::uint64_t& bytes) {
    const Turn turn(turns_, ControlWaitMs);
    if (!turn) {
        return toResult(SoundError::TimedOut);
    }
    if (const SoundResult result = usable(); result != SoundOk) {
        return result;
    }
    int delay = 0;
    const std::uint64_t written = written_;
    if (const SoundResult result = runCall(
            [written, ring = pcm_->shape().bufferFrames](const AlsaLibrary& alsa, snd_pcm_t* pcm) {
                return unplayedFrames(alsa, pcm, written, ring, false);
            },
            delay, CallTimeoutMs);
        result != SoundOk) {
        return result;
    }
    std::uint64_t frames = static_cast<std::uint64_t>(delay);
    if (ranEmpty_) {
        frames = stillPlaying();
    } else {
        lastDelay_ = frames;
        lastDelayAt_ = Clock::now();
    }
    if (const SoundResult result = checkProgress(static_cast<std::uint32_t>(frames)); result != SoundOk) {
        return result;
    }
    bytes = frames * SpeechBytesPerSample;
    return SoundOk;
}

SoundResult AlsaPlayback::pause() {
    const Turn turn(turns_, ControlWaitMs);
    if (!turn) {
        return toResult(SoundError::TimedOut);
    }
    if (const SoundResult result = usable(); result != SoundOk) {
        return result;
    }
    if (paused_) {
        return SoundOk;
    }
    int result = 0;
    if (pcm_->shape().canPause) {
        if (const SoundResult outcome = runCall(
                [](const AlsaLibrary& alsa, snd_pcm_t* pcm) {
                    return alsa.snd_pcm_state(pcm) == SND_PCM_STATE_RUNNING ? alsa.snd_pcm_pause(pcm, 1) : 0;
                },
                result, PauseTimeoutMs);
            outcome != SoundOk) {
            return outcome;
        }
    } else {
        // Stop the device and put back what it had not played, from the copy.
        std::int16_t* const scratch = pcm_->scratch();
        std::copy(recent_.begin(), recent_.end(), scratch);
        const auto kept = static_cast<snd_pcm_sframes_t>(recent_.size());
        if (const SoundResult outcome = runCall(
                [scratch, kept](const AlsaLibrary& alsa, snd_pcm_t* pcm) {
                    if (alsa.snd_pcm_state(pcm) != SND_PCM_STATE_RUNNING) {
                        return 0;
                    }
                    snd_pcm_sframes_t unplayed = 0;
                    if (alsa.snd_pcm_delay(pcm, &unplayed) < 0) {
                        unplayed = 0;
                    }
                    unplayed = std::clamp<snd_pcm_sframes_t>(unplayed, 0, kept);
                    alsa.snd_pcm_drop(pcm);
                    if (const int prepared = prepareAgain(alsa, pcm); prepared < 0) {
                        return prepared;
                    }
                    if (unplayed == 0) {
                        return 0;
                    }
                    const snd_pcm_sframes_t put =
                        alsa.snd_pcm_writei(pcm, scratch + (kept - unplayed), static_cast<snd_pcm_uframes_t>(unplayed));
                    return put < 0 ? static_cast<int>(put) : 0;
                },
                result, PauseTimeoutMs);
            outcome != SoundOk) {
            return outcome;
        }
    }
    paused_ = true;
    return SoundOk;
}

SoundResult AlsaPlayback::resume() {
    const Turn turn(turns_, ControlWaitMs);
    if (!turn) {
        return toResult(SoundError::TimedOut);
    }
    if (const SoundResult result = usable(); result != SoundOk) {
        return result;
    }
    if (!paused_) {
        return SoundOk;
    }
    const std::uint64_t written = written_;
    int result = 0;
    if (const SoundResult outcome = runCall(
            [written, ring = pcm_->shape().bufferFrames](const AlsaLibrary& alsa, snd_pcm_t* pcm) {
                switch (alsa.snd_pcm_state(pcm)) {
                case SND_PCM_STATE_PAUSED:
                    return alsa.snd_pcm_pause(pcm, 0);
                case SND_PCM_STATE_PREPARED: {
                    const int held = unplayedFrames(alsa, pcm, written, ring, false);
                    return held > 0 ? alsa.snd_pcm_start(pcm) : held;
                }
                default:
                    return 0;
                }
            },
            result, PauseTimeoutMs);
        outcome != SoundOk) {
        return outcome;
    }
    paused_ = false;
    lastMove_ = Clock::now();
    return SoundOk;
}

SoundResult AlsaPlayback::drain() {
    const Turn turn(turns_, ControlWaitMs);
    if (!turn) {
        return toResult(SoundError::TimedOut);
    }
    if (const SoundResult result = usable(); result != SoundOk) {
        return result;
    }
    if (paused_) {
        return SoundOk;  // plays out once resumed
    }
    // A device plays all its ring holds once started; one not started yet
    // (nothing written since a reset) is started here.
    const std::uint64_t written = written_;
    int result = 0;
    return runCall(
        [written, ring = pcm_->shape().bufferFrames](const AlsaLibrary& alsa, snd_pcm_t* pcm) {
            if (alsa.snd_pcm_state(pcm) != SND_PCM_STATE_PREPARED) {
                return 0;
            }
            const int held = unplayedFrames(alsa, pcm, written, ring, false);
            return held > 0 ? alsa.snd_pcm_start(pcm) : held;
        },
        result, CallTimeoutMs);
}

SoundResult AlsaPlayback::reset() {
    const Turn turn(turns_, ControlWaitMs);
    if (!turn) {
        return toResult(SoundError::TimedOut);
    }
    if (const SoundResult result = usable(); result != SoundOk) {
        return result;
    }
    int result = 0;
    const SoundResult outcome = runCall(
        [](const AlsaLibrary& alsa, snd_pcm_t* pcm) {
            alsa.snd_pcm_drop(pcm);
            return prepareAgain(alsa, pcm);
        },
        result, CallTimeoutMs);
    written_ = 0;
    lastPlayed_ = 0;
    lastDelay_ = 0;
    recent_.clear();
    return outcome;
}

SoundResult AlsaPlayback::close() {
    if (closed_.exchange(true, std::memory_order_acq_rel)) {
        return SoundOk;
    }
    pcm_->close();
    return SoundOk;
}

}  // namespace nativeaudio::platform::alsa
