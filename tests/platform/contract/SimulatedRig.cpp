/*
 * Runs the device contract against SimulatedSound. The rig installs one simulated backend for its
 * lifetime and runs its real-time clock in 5 ms ticks, so queued sound is used up at a server's
 * pace. Listening takes the samples played, speaking pushes capture samples, and a killed server
 * means both directions' devices are lost.
 */
#include <memory>

#include "contract/WaveDeviceContract.h"
#include "platform/SimulatedSound.h"

// The device contract on the simulated devices, with a clock that lets sound
// time pass in real time, as a sound server does.

namespace nativeaudio::platform::contract {
namespace {

constexpr std::uint32_t ClockTickMs = 5;
constexpr std::uint32_t LossNoticeMs = 1000;

class SimulatedRig final : public DeviceRig {
public:
    // The clock starts here and stops in the destructor, so it runs only while the rig exists.
    SimulatedRig() { sound_->startRealTimeClock(ClockTickMs); }
    ~SimulatedRig() override { sound_->stopRealTimeClock(); }

    std::string unavailable() override { return {}; }
    bool useServerOfItsOwn() override { return true; }
    // Losing both directions stands in for a server crash; there is no separate server to keep.
    bool killServer() override {
        sound_->loseDevice(WaveDirection::Input);
        sound_->loseDevice(WaveDirection::Output);
        return true;
    }
    bool startListening() override {
        // Discards what was played before, so stopListening returns only what followed.
        sound_->takePlayedSamples();
        return true;
    }
    std::vector<std::int16_t> stopListening() override { return sound_->takePlayedSamples(); }
    bool speak(std::span<const std::int16_t> samples) override {
        sound_->pushCaptureSamples(samples);
        return true;
    }
    PausedLoss pausedLoss() const override { return PausedLoss::Noticed; }
    std::uint32_t lossNoticeMs() const override { return LossNoticeMs; }
    // Sound that arrives while no capture buffer is queued is not kept, so the backlog test is
    // skipped.
    bool keepsCaptureBacklog() const override { return false; }
    bool mayInsertSilence() const override { return false; }

private:
    std::shared_ptr<SimulatedSound> sound_ = std::make_shared<SimulatedSound>();
    // Declared after sound_, so it is built from an existing backend; members are destroyed in
    // reverse order, so it is gone before sound_.
    ScopedSoundBackend useIt_{sound_};
};

INSTANTIATE_TEST_SUITE_P(Simulated, WaveDeviceContract,
                         ::testing::Values(RigMaker{"Simulated", [] { return std::make_unique<SimulatedRig>(); }}),
                         rigName);

}  // namespace
}  // namespace nativeaudio::platform::contract
