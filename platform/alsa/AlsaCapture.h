#pragma once

#include <atomic>
#include <chrono>
#include <cstdint>
#include <memory>
#include <vector>

#include "platform/alsa/AlsaPcm.h"
#include "platform/CaptureStream.h"

namespace nativeaudio::platform::alsa {

// A capture stream on an ALSA PCM: read() takes what the device holds
// (snd_pcm_avail, snd_pcm_readi) and waits for more with snd_pcm_wait in
// slices of StreamWakeLatencyMs, so that the caller's wake event and its
// time-out are looked at that often. The device's ring (at least the
// layout's blocks, CapturePeriods) keeps what arrives while no read waits.
// An overrun (the ring full) is recovered at once and counted; what had been
// read before it is kept. A running stream that delivers nothing for
// StallTimeoutMs fails with TimedOut.
class AlsaCapture final : public CaptureStream {
public:
    explicit AlsaCapture(std::unique_ptr<AlsaPcm> pcm);
    ~AlsaCapture() override;

    SoundResult start() override;
    SoundResult read(std::span<std::byte> buffer, std::uint32_t timeoutMs, Event* wake, StreamWait& outcome) override;
    SoundResult stop() override;
    SoundResult close() override;
    SoundResult failure() const override { return failure_.load(std::memory_order_acquire); }

    // Overruns recovered since the open.
    std::uint64_t overruns() const noexcept { return overruns_.load(std::memory_order_relaxed); }

private:
    using Clock = std::chrono::steady_clock;

    // Moves what the device holds, up to `wanted` bytes in all, into pending_.
    SoundResult takeFromDevice(std::size_t wanted);
    // Recovers from an overrun or a suspend and starts again.
    SoundResult recover(int error);
    // Records a failure of the stream's own (the first one stays).
    SoundResult fail(SoundResult code);
    SoundResult usable() const;

    std::unique_ptr<AlsaPcm> pcm_;
    std::vector<std::byte> pending_;  // the part of a buffer read before a wait ran out
    bool running_ = false;
    bool closed_ = false;
    Clock::time_point lastSound_{};
    Clock::time_point lastLook_{};
    std::atomic<SoundResult> failure_{SoundOk};
    std::atomic<std::uint64_t> overruns_{0};
};

}  // namespace nativeaudio::platform::alsa
