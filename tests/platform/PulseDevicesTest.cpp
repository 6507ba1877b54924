#include <gtest/gtest.h>

#include <algorithm>
#include <cstdio>
#include <sstream>
#include <string>
#include <vector>

#include "platform/SoundDevices.h"
#include "support/PulseTestServer.h"

// Devices other than the default on the private server, listed. Each test
// loads the null sinks it needs ("speaker2", "microphone2") and unloads them,
// so the default devices that the other tests use stay as they are.

namespace nativeaudio::platform {
namespace {

// Runs pactl on the server of PULSE_SERVER and returns what it printed.
std::string pactl(const std::string& arguments) {
    std::string output;
    FILE* pipe = ::popen(("timeout 5 pactl " + arguments + " 2>/dev/null").c_str(), "r");
    if (pipe == nullptr) {
        return output;
    }
    char chunk[256];
    while (std::fgets(chunk, sizeof(chunk), pipe) != nullptr) {
        output += chunk;
    }
    ::pclose(pipe);
    return output;
}

// PulseAudio's null sink rewinds what it rendered when a stream asks, which a
// monitor hears twice; the test server's sinks are made without rewinds too.
// PipeWire's has no rewinds and takes no such option.
std::string nullSinkOptions() {
    return pactl("info").find("PipeWire") == std::string::npos ? " norewinds=1" : "";
}

// A null sink "name" (its monitor "name.monitor") at 16 kHz mono, loaded for
// the life of the object.
class NullSink {
public:
    explicit NullSink(const std::string& name) : name_(name) {
        const std::string index = pactl("load-module module-null-sink sink_name=" + name +
                                        " sink_properties=device.description=" + name +
                                        " format=s16le rate=16000 channels=1" + nullSinkOptions());
        module_ = index.empty() ? -1 : std::atoi(index.c_str());
    }
    ~NullSink() { unload(); }
    NullSink(const NullSink&) = delete;
    NullSink& operator=(const NullSink&) = delete;

    bool isLoaded() const { return module_ >= 0; }
    const std::string& name() const { return name_; }
    std::string monitor() const { return name_ + ".monitor"; }
    void unload() {
        if (module_ >= 0) {
            pactl("unload-module " + std::to_string(module_));
            module_ = -1;
        }
    }

private:
    std::string name_;
    int module_ = -1;
};

const SoundDeviceInfo* find(const std::vector<SoundDeviceInfo>& devices, const std::string& id) {
    const auto found = std::find_if(devices.begin(), devices.end(),
                                    [&](const SoundDeviceInfo& device) { return device.id == id; });
    return found == devices.end() ? nullptr : &*found;
}

class PulseDevices : public ::testing::Test {
protected:
    void SetUp() override {
        if (!testing::sharedServerConfigured()) {
            GTEST_SKIP() << "needs the private sound server; run through ctest";
        }
        defaultSink_ = serverDefault("Default Sink: ");
        ASSERT_FALSE(defaultSink_.empty());
    }

    void TearDown() override {
        if (!defaultSink_.empty()) {
            pactl("set-default-sink " + defaultSink_);
        }
    }

    static std::string serverDefault(const std::string& label) {
        std::istringstream lines(pactl("info"));
        for (std::string line; std::getline(lines, line);) {
            if (line.rfind(label, 0) == 0) {
                return line.substr(label.size());
            }
        }
        return {};
    }

    std::string defaultSink_;
};

TEST_F(PulseDevices, ListsNamesDefaultsAndMonitors) {
    NullSink speaker2("speaker2");
    ASSERT_TRUE(speaker2.isLoaded());
    std::vector<SoundDeviceInfo> sinks;
    ASSERT_EQ(listSoundDevices(WaveDirection::Output, sinks), SoundOk);
    const SoundDeviceInfo* chosen = find(sinks, "speaker2");
    const SoundDeviceInfo* fallback = find(sinks, defaultSink_);
    ASSERT_NE(chosen, nullptr);
    ASSERT_NE(fallback, nullptr);
    EXPECT_EQ(chosen->name, "speaker2");
    EXPECT_FALSE(chosen->isDefault);
    EXPECT_TRUE(fallback->isDefault);
    EXPECT_EQ(std::count_if(sinks.begin(), sinks.end(), [](const auto& d) { return d.isDefault; }), 1);
    EXPECT_EQ(chosen->sampleRate, SpeechSampleRate);
    EXPECT_EQ(chosen->channels, 1u);
    EXPECT_NE(chosen->sampleType, SoundSampleType::Unknown);

    std::vector<SoundDeviceInfo> sources;
    ASSERT_EQ(listSoundDevices(WaveDirection::Input, sources), SoundOk);
    const SoundDeviceInfo* monitor = find(sources, speaker2.monitor());
    ASSERT_NE(monitor, nullptr);
    EXPECT_TRUE(monitor->isMonitor);
    EXPECT_FALSE(monitor->isDefault);
    const std::string defaultSource = serverDefault("Default Source: ");
    const SoundDeviceInfo* microphone = find(sources, defaultSource);
    ASSERT_NE(microphone, nullptr) << defaultSource;
    EXPECT_TRUE(microphone->isDefault);
}

}  // namespace
}  // namespace nativeaudio::platform
