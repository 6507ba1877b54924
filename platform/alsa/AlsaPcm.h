#pragma once

#include <cstddef>
#include <cstdint>
#include <functional>
#include <memory>
#include <string>

#include "platform/alsa/AlsaLibrary.h"
#include "platform/Event.h"
#include "platform/SoundError.h"
#include "platform/SoundStreamTypes.h"
#include "platform/Thread.h"

namespace nativeaudio::platform::alsa {

// What a stream asks of its PCM: the speech format, 10 ms periods and a ring
// of at least `bufferFrames`.
struct PcmRequest {
    std::string name;
    WaveDirection direction = WaveDirection::Output;
    std::uint32_t bufferFrames = 0;
};

// What the device gave: its ring, its period and whether it pauses itself.
struct PcmShape {
    std::uint32_t bufferFrames = 0;
    std::uint32_t periodFrames = 0;
    bool canPause = false;
};

// One open PCM in non-blocking mode, every call of which runs on a thread of
// its own and is waited for with a bound. Plugins may block where the kernel's
// devices do not (the PulseAudio plugin waits for its server to confirm a
// start, a pause or a prepare, without a limit): a call that does not come
// back in time leaves the PCM stuck, and every later call fails with TimedOut
// at once. Closing a stuck PCM leaves its thread to close it once the call
// returns. Calls from several threads are served one at a time.
class AlsaPcm {
public:
    using Call = std::function<int(const AlsaLibrary&, snd_pcm_t*)>;

    ~AlsaPcm();
    AlsaPcm(const AlsaPcm&) = delete;
    AlsaPcm& operator=(const AlsaPcm&) = delete;

    // Opens and sets up the PCM within `timeoutMs`: DeviceBusy (EBUSY),
    // NoDevice (no such PCM or card), BadFormat (it takes no 16 kHz mono
    // 16-bit sound), TimedOut, Cancelled as soon as `cancel` is signalled;
    // `failedStep` says which step failed (Caps: the device is not there).
    static SoundResult open(const AlsaLibrary& library, const PcmRequest& request, Event& cancel,
                            std::unique_ptr<AlsaPcm>& pcm, OpenStep& failedStep);

    // Runs `call` on the PCM's thread and waits at most `timeoutMs`: 0 with
    // the call's result (>= 0, or a negative errno) in `result`; TimedOut
    // when it did not come back (the PCM is stuck from then on), OutOfMemory.
    // The call must use only what it captured by value and the scratch
    // buffer; it runs while the caller waits and never after a stuck one.
    SoundResult run(Call call, int& result, std::uint32_t timeoutMs);

    // Room for one call's sound, shared with the call (bufferFrames samples).
    std::int16_t* scratch() noexcept;

    const PcmShape& shape() const noexcept { return shape_; }
    bool isStuck() const noexcept;

    // Closes the PCM within a bound (CloseTimeoutMs); harmless twice.
    void close() noexcept;

    struct Worker;  // the PCM's thread and what it shares with callers

private:
    explicit AlsaPcm(std::shared_ptr<Worker> worker) noexcept;

    std::shared_ptr<Worker> worker_;
    Thread thread_;
    PcmShape shape_;
};

// The sound result for an ALSA error code of a running stream: DeviceRemoved
// (ENODEV, ENXIO: the card was unplugged), ServerLost (EIO, EBADFD,
// ECONNRESET, EPIPE after a failed recovery: a plugin lost its server, a
// driver failed), TimedOut (EAGAIN after the stall bound), Unspecified
// otherwise.
SoundResult streamErrorResult(int error) noexcept;

}  // namespace nativeaudio::platform::alsa
