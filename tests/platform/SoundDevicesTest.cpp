#include <gtest/gtest.h>

#include <memory>
#include <string>
#include <vector>

#include "platform/SimulatedSound.h"
#include "platform/SoundDevices.h"

// Devices listed on the simulated sound system.

namespace nativeaudio::platform {
namespace {

SoundDeviceInfo device(const char* id, const char* name, bool isDefault, bool isMonitor = false) {
    return {id, name, isDefault, isMonitor, 48000, 2, SoundSampleType::Float32};
}

class SoundDevicesTest : public ::testing::Test {
protected:
    void SetUp() override {
        sound_->setDeviceList(WaveDirection::Input, microphones_);
    }

    const std::vector<SoundDeviceInfo> microphones_ = {device("builtin", "Built-in microphone", true),
                                                       device("usb-headset", "USB headset", false),
                                                       device("builtin.monitor", "Monitor of speakers", false, true)};
    std::shared_ptr<SimulatedSound> sound_ = std::make_shared<SimulatedSound>();
    ScopedSoundBackend useSimulated_{sound_};
};

TEST_F(SoundDevicesTest, ListsWhatTheSoundSystemHasAndNothingWithoutDevices) {
    std::vector<SoundDeviceInfo> listed = {device("stale", "left from before", false)};
    EXPECT_EQ(listSoundDevices(WaveDirection::Input, listed), SoundOk);
    EXPECT_EQ(listed, microphones_);
    EXPECT_EQ(listSoundDevices(WaveDirection::Output, listed), SoundOk);
    ASSERT_EQ(listed.size(), 1u);
    EXPECT_TRUE(listed[0].isDefault);

    sound_->setDeviceCount(WaveDirection::Input, 0);
    EXPECT_EQ(listSoundDevices(WaveDirection::Input, listed), SoundOk);
    EXPECT_TRUE(listed.empty());
}

}  // namespace
}  // namespace nativeaudio::platform
