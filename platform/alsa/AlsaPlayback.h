#pragma once

#include <atomic>
#include <chrono>
#include <cstdint>
#include <memory>
#include <vector>

#include "platform/alsa/AlsaPcm.h"
#include "platform/alsa/AlsaTurn.h"
#include "platform/PlaybackStream.h"

namespace nativeaudio::platform::alsa {

// A playback stream on an ALSA PCM. The device's ring holds the layout's
// blocks (at least PlaybackPeriods), so a block the stream accepts goes into
// it at once (snd_pcm_writei); the stream starts the device itself after the
// first write unless paused. Unplayed is snd_pcm_delay (what the device has
// not played, its own latency included); an underrun (the ring ran empty:
// everything written was played) counts as 0 unplayed, is counted and
// recovered at the next write. Pause is snd_pcm_pause where the device can
// pause; elsewhere the device is stopped (drop) and what it had not played
// is written back into it from the stream's copy of the last ring's worth,
// to be started again on resume. A playing stream whose sound does not move
// for StallTimeoutMs fails with TimedOut.
class AlsaPlayback final : public PlaybackStream {
public:
    AlsaPlayback(std::unique_ptr<AlsaPcm> pcm, const StreamLayout& layout);
    ~AlsaPlayback() override;

    SoundResult awaitRoom(std::uint32_t bytes, std::uint32_t timeoutMs, Event* wake, StreamWait& outcome) override;
    SoundResult write(std::span<const std::byte> data) override;
    SoundResult unplayedBytes(std::uint64_t& bytes) override;
    SoundResult pause() override;
    SoundResult resume() override;
    SoundResult drain() override;
    SoundResult reset() override;
    SoundResult close() override;
    SoundResult failure() const override { return failure_.load(std::memory_order_acquire); }

    // Underruns recovered since the open.
    std::uint64_t underruns() const noexcept { return underruns_.load(std::memory_order_relaxed); }

private:
    using Clock = std::chrono::steady_clock;

    // Frames not yet played, or taking room in the device's ring, whichever
    // is more (0 after an underrun).
    SoundResult heldFrames(std::uint32_t& held);
    // What a device that ran empty may still be playing: a plugin that passes
    // its sound on to a server runs empty once the server took it all, and
    // the server plays the last delay the stream read at its own pace.
    std::uint32_t stillPlaying() const;
    // Notes how far the sound has moved; fails a playing stream that stalled.
    SoundResult checkProgress(std::uint32_t held);
    void remember(const std::int16_t* samples, std::size_t count);
    SoundResult fail(SoundResult code);
    SoundResult usable() const;
    SoundResult runCall(AlsaPcm::Call call, int& result, std::uint32_t timeoutMs);

    std::unique_ptr<AlsaPcm> pcm_;
    const std::uint32_t blockBytes_;
    const std::uint32_t limitFrames_;  // most frames held unplayed
    TurnGate turns_;                   // the stream's state below, one call at a time
    bool paused_ = false;
    std::atomic<bool> closed_{false};
    std::uint64_t written_ = 0;         // frames written since the open or the last reset
    std::vector<std::int16_t> recent_;  // the last ring's worth written, for a pause by drop
    std::uint64_t lastPlayed_ = 0;
    bool ranEmpty_ = false;        // the last look found the device run empty
    std::uint64_t lastDelay_ = 0;  // unplayed frames at the last delay read
    Clock::time_point lastDelayAt_{};
    Clock::time_point lastMove_{};
    Clock::time_point lastLook_{};
    std::atomic<SoundResult> failure_{SoundOk};
    std::atomic<std::uint64_t> underruns_{0};
};

}  // namespace nativeaudio::platform::alsa
