/*
 * Checks device listing, opening a device by identifier, removing a device while it is open, error
 * texts that name a device, and change watches, all on the simulated backend. Before each test the
 * fixture installs three microphones: the default built-in one, a USB headset and a monitor. Tests
 * that open devices reuse one WaveIn, its events and its buffers, so each case closes the device
 * before the next case opens it again.
 */
#include <gtest/gtest.h>

#include <atomic>
#include <memory>
#include <string>
#include <vector>

#include "platform/SimulatedSound.h"
#include "platform/SoundDevices.h"
#include "platform/WaveDevice.h"
#include "support/TestBuffers.h"

// Devices listed, chosen by their identifier, removed while open, and
// watched, on the simulated sound system.

namespace nativeaudio::platform {
namespace {

using testing::TestBuffers;

constexpr std::uint32_t CaptureLength = 1440;
constexpr std::uint32_t Poll = 0;

// Every listed device shares the same 48000 Hz, two-channel, Float32 description; only the
// identifier, name and the two flags differ.
SoundDeviceInfo device(const char* id, const char* name, bool isDefault, bool isMonitor = false) {
    return {id, name, isDefault, isMonitor, 48000, 2, SoundSampleType::Float32};
}

class SoundDevicesTest : public ::testing::Test {
protected:
    void SetUp() override { sound_->setDeviceList(WaveDirection::Input, microphones_); }

    const std::vector<SoundDeviceInfo> microphones_ = {device("builtin", "Built-in microphone", true),
                                                       device("usb-headset", "USB headset", false),
                                                       device("builtin.monitor", "Monitor of speakers", false, true)};
    std::shared_ptr<SimulatedSound> sound_ = std::make_shared<SimulatedSound>();
    ScopedSoundBackend useSimulated_{sound_};
    Event event_{Event::ResetMode::Auto};
    // Manual reset, so once set it stays set and cancels every later openDevice until it is reset.
    Event cancel_{Event::ResetMode::Manual};
    TestBuffers buffers_{4, CaptureLength};
    WaveIn in_;
};

TEST_F(SoundDevicesTest, ListsWhatTheSoundSystemHasAndNothingWithoutDevices) {
    // The list starts with a stale entry to show that listing replaces it rather than appending.
    std::vector<SoundDeviceInfo> listed = {device("stale", "left from before", false)};
    EXPECT_EQ(listSoundDevices(WaveDirection::Input, listed), SoundOk);
    EXPECT_EQ(listed, microphones_);
    // No output list was set, so the output side shows the simulator's single default device.
    EXPECT_EQ(listSoundDevices(WaveDirection::Output, listed), SoundOk);
    ASSERT_EQ(listed.size(), 1u);
    EXPECT_TRUE(listed[0].isDefault);

    // With no devices the call still succeeds and gives an empty list.
    sound_->setDeviceCount(WaveDirection::Input, 0);
    EXPECT_EQ(listSoundDevices(WaveDirection::Input, listed), SoundOk);
    EXPECT_TRUE(listed.empty());
}

TEST_F(SoundDevicesTest, OpensTheDeviceItsIdentifierNamesAndRefusesOneNotThere) {
    struct Case {
        const char* id;
        SoundResult result;
        OpenStep failedStep;
    };
    // An empty identifier opens the default device; an absent one fails at the Caps step with
    // NoDevice.
    const Case cases[] = {
        {"", SoundOk, OpenStep::Open},  // the default, as openDefault
        {"usb-headset", SoundOk, OpenStep::Open},
        {"builtin.monitor", SoundOk, OpenStep::Open},
        {"unplugged", toResult(SoundError::NoDevice), OpenStep::Caps},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.id);
        // It starts at Count, which no case expects, so a failure case passes only if openDevice
        // writes the step.
        OpenStep failedStep = OpenStep::Count;
        EXPECT_EQ(in_.openDevice(SpeechFormat, c.id, event_, cancel_, failedStep), c.result);
        EXPECT_EQ(in_.isOpen(), c.result == SoundOk);
        if (c.result == SoundOk) {
            // The simulator records the identifier it was asked for, which is empty for the
            // default device.
            EXPECT_EQ(sound_->openedDeviceId(WaveDirection::Input), c.id);
            EXPECT_EQ(in_.close(), SoundOk);
        } else {
            EXPECT_EQ(failedStep, c.failedStep);
        }
    }
    OpenStep failedStep = OpenStep::Open;
    // With cancel_ set, the open reports Cancelled even for a device that is present.
    cancel_.set();
    EXPECT_EQ(in_.openDevice(SpeechFormat, "usb-headset", event_, cancel_, failedStep),
              toResult(SoundError::Cancelled));
    EXPECT_FALSE(in_.isOpen());
}

TEST_F(SoundDevicesTest, RemovingTheChosenDeviceFailsItWithBuffersGivenBackOthersGoOn) {
    struct Case {
        const char* opened;
        const char* removed;
        SoundResult failure;
    };
    const Case cases[] = {
        {"usb-headset", "usb-headset", toResult(SoundError::DeviceRemoved)},
        {"usb-headset", "builtin", SoundOk},
        {"", "builtin", SoundOk},  // the default device: the system moved it
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(std::string(c.opened) + " / " + c.removed);
        // The full list is restored because the previous case removed a device.
        sound_->setDeviceList(WaveDirection::Input, microphones_);
        OpenStep failedStep = OpenStep::Open;
        ASSERT_EQ(in_.openDevice(SpeechFormat, c.opened, event_, cancel_, failedStep), SoundOk);
        for (std::size_t i = 0; i < buffers_.size(); ++i) {
            ASSERT_EQ(in_.prepare(buffers_[i]), SoundOk);
            ASSERT_EQ(in_.addBuffer(buffers_[i]), SoundOk);
        }
        ASSERT_EQ(in_.start(), SoundOk);
        // Half a buffer comes back first, so buffer 0 is done with 720 bytes and three buffers
        // stay queued; resetting the event then lets the removal's own signal be seen.
        ASSERT_TRUE(sound_->returnPartialCaptureBuffer(CaptureLength / 2));
        event_.reset();

        sound_->removeDevice(WaveDirection::Input, c.removed);
        EXPECT_EQ(in_.failure(), c.failure);
        // Removing the opened device fails it, signals, returns every queued buffer and refuses
        // new ones; removing another device, even the default that an empty-identifier open used,
        // leaves this device running.
        if (c.failure != SoundOk) {
            EXPECT_EQ(event_.wait(Poll), WaitResult::Signalled);
            EXPECT_EQ(sound_->queuedBuffers(WaveDirection::Input), 0u);
            EXPECT_EQ(in_.addBuffer(buffers_[0]), c.failure);
        } else {
            EXPECT_EQ(sound_->queuedBuffers(WaveDirection::Input), 3u);
        }
        EXPECT_EQ(buffers_[0].bytesRecorded.load(), CaptureLength / 2) << "what was recorded is kept";
        // The device is closed and the byte count cleared, so the next case starts from the same
        // state as this one.
        in_.reset();
        in_.close();
        buffers_[0].bytesRecorded.store(0);
    }
}

TEST_F(SoundDevicesTest, ErrorTextsNameAChosenDevice) {
    struct Case {
        SoundError code;
        const char* id;
        std::string text;
    };
    // NoDevice and DeviceRemoved get a sentence of their own naming the device; other codes put
    // the name in front of their plain text; an empty identifier gives the plain text alone.
    const Case cases[] = {
        {SoundError::NoDevice, "usb-headset", "The sound device \"usb-headset\" is not present."},
        {SoundError::DeviceRemoved, "usb-headset", "The sound device \"usb-headset\" was removed while in use."},
        {SoundError::DeviceBusy, "usb-headset",
         "The sound device \"usb-headset\": " + soundErrorText(toResult(SoundError::DeviceBusy))},
        {SoundError::DeviceRemoved, "", soundErrorText(toResult(SoundError::DeviceRemoved))},
    };
    for (const Case& c : cases) {
        EXPECT_EQ(soundErrorText(toResult(c.code), c.id), c.text);
    }
}

TEST_F(SoundDevicesTest, AWatchHearsEveryChangeOfTheListsUntilItEnds) {
    std::atomic<int> changes{0};
    std::unique_ptr<SoundDeviceWatch> watch;
    // An empty callback is refused with InvalidParameter.
    EXPECT_EQ(watchSoundDevices({}, watch), toResult(SoundError::InvalidParameter));
    ASSERT_EQ(watchSoundDevices(
                  [&](SoundDeviceChange change) {
                      EXPECT_EQ(change, SoundDeviceChange::ListChanged);
                      changes.fetch_add(1);
                  },
                  watch),
              SoundOk);
    ASSERT_NE(watch, nullptr);
    // One removal and one list replacement make two calls; once the watch is destroyed, further
    // changes make none.
    sound_->removeDevice(WaveDirection::Input, "usb-headset");
    sound_->setDeviceList(WaveDirection::Output, {device("hdmi", "HDMI", true)});
    EXPECT_EQ(changes.load(), 2);
    watch.reset();
    sound_->removeDevice(WaveDirection::Input, "builtin");
    EXPECT_EQ(changes.load(), 2);
}

}  // namespace
}  // namespace nativeaudio::platform
