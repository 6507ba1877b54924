/*
 * Sends each backend call to a sound server backend or to ALSA, following chosenSoundSystem():
 * Pulse or Alsa pins one backend, and Automatic tries the server first. In Automatic mode a call
 * whose result is NoDriver or ServerUnreachable is run again on ALSA, but only when ALSA is
 * installed and the alsaHasDevices check passes; otherwise the server's result stands. The choice
 * is read on every call rather than stored, and each forwarding lambda captures the caller's
 * outputs by reference, so a fallback run writes over what the server attempt left in them.
 */
#include "platform/linux/ChosenSoundBackend.h"

#include "platform/SoundSystemChoice.h"

namespace nativeaudio::platform {

namespace {

// Whether a server's answer means there is no server to use: its client
// library is missing, or nothing listens where it looked.
bool noServer(SoundResult result) {
    // Any other error, such as a missing device on a running server, is returned as it is and
    // never falls back to ALSA.
    return result == toResult(SoundError::NoDriver) || result == toResult(SoundError::ServerUnreachable);
}

class ChosenSoundBackend final : public SoundBackend {
public:
    ChosenSoundBackend(std::shared_ptr<SoundBackend> server, std::shared_ptr<SoundBackend> alsa,
                       std::function<bool()> alsaHasDevices)
        : server_(std::move(server)), alsa_(std::move(alsa)), alsaHasDevices_(std::move(alsaHasDevices)) {}

    bool isInstalled() override {
        switch (chosenSoundSystem()) {
        case SoundSystemChoice::Pulse:
            return server_->isInstalled();
        case SoundSystemChoice::Alsa:
            return alsa_->isInstalled();
        case SoundSystemChoice::Automatic:
            break;
        }
        // In Automatic mode either backend being installed is enough.
        return server_->isInstalled() || alsa_->isInstalled();
    }

    SoundResult openCapture(const std::string& deviceId, const StreamLayout& layout, Event& cancel,
                            std::unique_ptr<CaptureStream>& stream, OpenStep& failedStep) override {
        // The lambda may run twice, so stream and failedStep can be set by the server attempt and
        // then overwritten by ALSA.
        return chosen(
            [&](SoundBackend& backend) { return backend.openCapture(deviceId, layout, cancel, stream, failedStep); });
    }

    SoundResult openPlayback(const std::string& deviceId, const StreamLayout& layout, Event& cancel,
                             std::unique_ptr<PlaybackStream>& stream, OpenStep& failedStep) override {
        return chosen(
            [&](SoundBackend& backend) { return backend.openPlayback(deviceId, layout, cancel, stream, failedStep); });
    }

    SoundResult listDevices(WaveDirection direction, std::vector<SoundDeviceInfo>& devices) override {
        return chosen([&](SoundBackend& backend) { return backend.listDevices(direction, devices); });
    }

    SoundResult watchDevices(SoundDeviceListener listener, std::unique_ptr<SoundDeviceWatch>& watch) override {
        // The listener is handed over only to the backend that keeps it.
        return chosen([&](SoundBackend& backend) {
            // A copy is made on each run because the lambda may run once for the server and again
            // for ALSA; moving the caller's listener into the first run would hand the fallback an
            // empty one.
            SoundDeviceListener copy = listener;
            return backend.watchDevices(std::move(copy), watch);
        });
    }

    // The buffer hand-back, while the engines still use it.
    std::uint32_t deviceCount(WaveDirection direction) override {
        std::uint32_t count = 0;
        chosen([&](SoundBackend& backend) {
            count = backend.deviceCount(direction);
            // deviceCount gives a number, not a result, so zero is mapped to ServerUnreachable: in
            // Automatic mode a server that reports 0 devices falls back to ALSA's count. Example:
            // server 0, ALSA installed with devices reporting 2, count 2; if ALSA is not used,
            // count stays 0.
            return count > 0 ? SoundOk : toResult(SoundError::ServerUnreachable);
        });
        return count;
    }

    SoundResult defaultCaps(WaveDirection direction, WaveDeviceCaps& caps) override {
        return chosen([&](SoundBackend& backend) { return backend.defaultCaps(direction, caps); });
    }

    SoundResult open(WaveDirection direction, Event& event, std::unique_ptr<SoundStream>& stream) override {
        return chosen([&](SoundBackend& backend) { return backend.open(direction, event, stream); });
    }

    SoundResult openDefault(WaveDirection direction, Event& event, Event& cancel, std::unique_ptr<SoundStream>& stream,
                            OpenStep& failedStep) override {
        return chosen(
            [&](SoundBackend& backend) { return backend.openDefault(direction, event, cancel, stream, failedStep); });
    }

    SoundResult openDevice(WaveDirection direction, const std::string& deviceId, Event& event, Event& cancel,
                           std::unique_ptr<SoundStream>& stream, OpenStep& failedStep) override {
        return chosen([&](SoundBackend& backend) {
            return backend.openDevice(direction, deviceId, event, cancel, stream, failedStep);
        });
    }

    std::string errorText(SoundResult code) override {
        // Only an explicit Alsa choice reads ALSA's text; in Automatic mode the text always comes
        // from the server backend, even for a code that the ALSA fallback produced.
        return chosenSoundSystem() == SoundSystemChoice::Alsa ? alsa_->errorText(code) : server_->errorText(code);
    }

private:
    // Runs `call` on the chosen backend; automatically, on the server first
    // and on ALSA when there is none.
    template <typename Call>
    SoundResult chosen(Call&& call) {
        switch (chosenSoundSystem()) {
        case SoundSystemChoice::Pulse:
            return call(*server_);
        case SoundSystemChoice::Alsa:
            return call(*alsa_);
        case SoundSystemChoice::Automatic:
            break;
        }
        const SoundResult result = call(*server_);
        // The && chain stops early, so alsaHasDevices_ is only called once the server gave no
        // server and ALSA is installed.
        return noServer(result) && alsa_->isInstalled() && alsaHasDevices_() ? call(*alsa_) : result;
    }

    std::shared_ptr<SoundBackend> server_;
    std::shared_ptr<SoundBackend> alsa_;
    std::function<bool()> alsaHasDevices_;
};

}  // namespace

std::shared_ptr<SoundBackend> makeChosenSoundBackend(std::shared_ptr<SoundBackend> server,
                                                     std::shared_ptr<SoundBackend> alsa,
                                                     std::function<bool()> alsaHasDevices) {
    // The three parts are moved in unchecked; chosen() and isInstalled() later dereference server_
    // and alsa_ directly.
    return std::make_shared<ChosenSoundBackend>(std::move(server), std::move(alsa), std::move(alsaHasDevices));
}

}  // namespace nativeaudio::platform
