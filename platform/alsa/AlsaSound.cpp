/*
 * Opens ALSA PCMs as the library's capture and playback streams, sizing each device ring from the
 * stream layout, and passes device listing and watching on to the ALSA helpers. Each entry point
 * that reaches the device first checks that the ALSA library could be loaded and answers NoDriver
 * when it could not. An open runs through openPcm (device name, cancel check, AlsaPcm::open) and
 * then wraps the PCM in an AlsaCapture or AlsaPlayback, turning a failed allocation into
 * OutOfMemory.
 */
#include "platform/alsa/AlsaSound.h"

#include <algorithm>

#include "platform/alsa/AlsaCapture.h"
#include "platform/alsa/AlsaDeviceList.h"
#include "platform/alsa/AlsaDeviceWatch.h"
#include "platform/alsa/AlsaLibrary.h"
#include "platform/alsa/AlsaPcm.h"
#include "platform/alsa/AlsaPlayback.h"
#include "platform/alsa/AlsaSettings.h"

namespace nativeaudio::platform {

namespace {

using alsa::AlsaLibrary;
using alsa::AlsaPcm;
using alsa::PcmRequest;

// Opens the PCM `deviceId` names ("default" for the empty one). A default
// device that is not there means no device of that kind at all (Count).
SoundResult openPcm(const std::string& deviceId, WaveDirection direction, std::uint32_t bufferFrames, Event& cancel,
                    std::unique_ptr<AlsaPcm>& pcm, OpenStep& failedStep) {
    // Starting at Count means the early returns below (no library, cancelled, no memory) name no
    // particular open step.
    failedStep = OpenStep::Count;
    const AlsaLibrary* library = AlsaLibrary::instance();
    if (library == nullptr) {
        return toResult(SoundError::NoDriver);
    }
    // A zero wait only polls the event: anything but TimedOut means cancel is already set, so no
    // device is touched.
    if (cancel.wait(0) != WaitResult::TimedOut) {
        return toResult(SoundError::Cancelled);
    }
    PcmRequest request;
    // Building the name string may throw bad_alloc, which is reported as OutOfMemory instead of
    // leaving the function.
    try {
        request.name = deviceId.empty() ? alsa::DefaultDeviceName : deviceId;
    } catch (...) {
        return toResult(SoundError::OutOfMemory);
    }
    request.direction = direction;
    request.bufferFrames = bufferFrames;
    const SoundResult result = AlsaPcm::open(*library, request, cancel, pcm, failedStep);
    // An empty id asked for the default PCM, so NoDevice here means no device of this kind exists
    // at all, and the step AlsaPcm::open named is replaced by Count.
    if (result == toResult(SoundError::NoDevice) && deviceId.empty()) {
        failedStep = OpenStep::Count;
    }
    return result;
}

class AlsaSound final : public SoundBackend {
public:
    bool isInstalled() override { return AlsaLibrary::instance() != nullptr; }

    SoundResult openCapture(const std::string& deviceId, const StreamLayout& layout, Event& cancel,
                            std::unique_ptr<CaptureStream>& stream, OpenStep& failedStep) override {
        // Room for the layout's blocks and two more, and never less than
        // CapturePeriods: the backlog a late reader finds.
        const std::uint32_t blockFrames = layout.blockBytes / SpeechBytesPerSample;
        // CapturePeriods of 10 ms periods give 4 s of frames; the layout's term wins only when
        // blockCount + 2 blocks hold more than that.
        const std::uint32_t bufferFrames =
            std::max(alsa::CapturePeriods * alsa::PeriodFrames, (layout.blockCount + 2) * blockFrames);
        std::unique_ptr<AlsaPcm> pcm;
        if (const SoundResult result = openPcm(deviceId, WaveDirection::Input, bufferFrames, cancel, pcm, failedStep);
            result != SoundOk) {
            return result;
        }
        try {
            stream = std::make_unique<alsa::AlsaCapture>(std::move(pcm));
        } catch (...) {
            return toResult(SoundError::OutOfMemory);
        }
        return SoundOk;
    }

    // The ring is at least PlaybackPeriods periods (80 ms); totalBytes divided by the bytes of a
    // sample turns the layout into frames, so a larger layout enlarges the ring to hold all of it.
    SoundResult openPlayback(const std::string& deviceId, const StreamLayout& layout, Event& cancel,
                             std::unique_ptr<PlaybackStream>& stream, OpenStep& failedStep) override {
        // The ring holds what the layout lets the stream hold, so a block the
        // stream accepts goes into the device at once.
        const std::uint32_t bufferFrames =
            std::max(alsa::PlaybackPeriods * alsa::PeriodFrames, layout.totalBytes() / SpeechBytesPerSample);
        std::unique_ptr<AlsaPcm> pcm;
        if (const SoundResult result = openPcm(deviceId, WaveDirection::Output, bufferFrames, cancel, pcm, failedStep);
            result != SoundOk) {
            return result;
        }
        try {
            stream = std::make_unique<alsa::AlsaPlayback>(std::move(pcm), layout);
        } catch (...) {
            return toResult(SoundError::OutOfMemory);
        }
        return SoundOk;
    }

    SoundResult listDevices(WaveDirection direction, std::vector<SoundDeviceInfo>& devices) override {
        const AlsaLibrary* library = AlsaLibrary::instance();
        if (library == nullptr) {
            return toResult(SoundError::NoDriver);
        }
        return alsa::listAlsaDevices(*library, direction, devices);
    }

    SoundResult watchDevices(SoundDeviceListener listener, std::unique_ptr<SoundDeviceWatch>& watch) override {
        if (AlsaLibrary::instance() == nullptr) {
            return toResult(SoundError::NoDriver);
        }
        return alsa::watchAlsaDevices(std::move(listener), watch);
    }
};

}  // namespace

// Starting from -1, snd_card_next puts the first card's index into card, or leaves -1 when the
// kernel has none; only a 0 return with a card at 0 or above counts.
bool alsaHasSoundCard() noexcept {
    const AlsaLibrary* library = AlsaLibrary::instance();
    int card = -1;
    return library != nullptr && library->snd_card_next(&card) == 0 && card >= 0;
}

std::shared_ptr<SoundBackend> makeAlsaSound() {
    return std::make_shared<AlsaSound>();
}

}  // namespace nativeaudio::platform
