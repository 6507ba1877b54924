#include <windows.h>

#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <iterator>
#include <memory>
#include <string>

#include "WineFarEnd.h"
#include "contract/WaveDeviceContract.h"
#include "platform/Thread.h"

// The device contract on WinMM under Wine, whose sound driver plays into the
// private PulseAudio server that PULSE_SERVER names. The far ends run on the
// Linux side (wine-far-end.sh): recording the speaker sink, playing into the
// microphone sink, killing and starting the server.

namespace nativeaudio::platform::contract {
namespace {

using jnihost::testing::WineFarEnd;

constexpr std::uint32_t FarEndTimeoutMs = 15000;
constexpr std::uint32_t SpeakerLatencyMs = 300;
// The stall limit of a running WinMM device, with the watcher's interval and room.
constexpr std::uint32_t LossNoticeMs = 3000;

// A folder under /tmp, which the Linux side sees as well; removed afterwards.
std::filesystem::path makeFolder() {
    const auto path =
        std::filesystem::path(L"Z:\\tmp") /
        ("nativeaudio-contract-" + std::to_string(::GetCurrentProcessId()) + "-" + std::to_string(::GetTickCount64()));
    std::error_code failed;
    std::filesystem::create_directories(path, failed);
    return failed ? std::filesystem::path() : path;
}

class WinMmRig final : public DeviceRig {
public:
    ~WinMmRig() override {
        std::error_code ignored;
        if (!folder_.empty()) {
            std::filesystem::remove_all(folder_, ignored);
        }
    }

    // Loaded by the fixture before the program starts: Wine lists the devices
    // its process found at its start.
    std::string removableOutput() override { return "removable"; }
    bool removeOutput() override {
        std::filesystem::remove(folder_ / "unloaded");
        return farEnd_.start("unload-sink", "removable") && farEnd_.waitFor("unloaded", FarEndTimeoutMs);
    }
    // WinMM tells nothing: the device stalls.
    SoundResult removedOutputFailure() const override { return toResult(SoundError::TimedOut); }

    // Wine lists the server's sinks and sources by their descriptions.
    DeviceLoop chosenLoop() const override { return {"mic", "Monitor of mic"}; }

    std::string unavailable() override {
        if (std::getenv("PULSE_SERVER") == nullptr) {
            return "needs the private sound server; run through ctest";
        }
        return folder_.empty() ? "no folder under Z:\\tmp" : "";
    }

    // The test program of the killing tests is given a server of its own; once
    // killed, the same server is started again at the same place.
    bool useServerOfItsOwn() override {
        if (!killed_) {
            return true;
        }
        if (!runFarEnd("start-server", "started")) {
            return false;
        }
        killed_ = false;
        return true;
    }

    bool killServer() override {
        killed_ = runFarEnd("kill-server", "killed");
        return killed_;
    }

    bool startListening() override {
        for (const char* marker : {"recording", "stop", "recorded"}) {
            std::filesystem::remove(folder_ / marker);
        }
        return farEnd_.start("record", folder_ / "speaker.raw") && farEnd_.waitFor("recording", FarEndTimeoutMs);
    }

    std::vector<std::int16_t> stopListening() override {
        platform::sleepMs(SpeakerLatencyMs);
        farEnd_.mark("stop");
        if (!farEnd_.waitFor("recorded", FarEndTimeoutMs)) {
            return {};
        }
        std::ifstream in(folder_ / "speaker.raw", std::ios::binary);
        const std::string bytes{std::istreambuf_iterator<char>(in), std::istreambuf_iterator<char>()};
        std::vector<std::int16_t> samples(bytes.size() / 2);
        for (std::size_t i = 0; i < samples.size(); ++i) {
            samples[i] = static_cast<std::int16_t>(static_cast<std::uint8_t>(bytes[2 * i]) |
                                                   (static_cast<std::uint8_t>(bytes[2 * i + 1]) << 8));
        }
        return samples;
    }

    bool speak(std::span<const std::int16_t> samples) override {
        std::filesystem::remove(folder_ / "played");
        {
            std::ofstream out(folder_ / "microphone.raw", std::ios::binary);
            for (const std::int16_t sample : samples) {
                const auto bits = static_cast<std::uint16_t>(sample);
                out.put(static_cast<char>(bits & 0xFF)).put(static_cast<char>(bits >> 8));
            }
            if (!out) {
                return false;
            }
        }
        return farEnd_.start("play", folder_ / "microphone.raw");
    }

    PausedLoss pausedLoss() const override { return PausedLoss::NotNoticed; }
    std::uint32_t lossNoticeMs() const override { return LossNoticeMs; }
    bool keepsCaptureBacklog() const override { return false; }
    bool mayInsertSilence() const override { return true; }

private:
    bool runFarEnd(const std::string& command, const std::string& marker) {
        std::filesystem::remove(folder_ / marker);
        return farEnd_.start(command) && farEnd_.waitFor(marker, FarEndTimeoutMs);
    }

    std::filesystem::path folder_ = makeFolder();
    WineFarEnd farEnd_{folder_};
    bool killed_ = false;
};

INSTANTIATE_TEST_SUITE_P(WinMm, WaveDeviceContract,
                         ::testing::Values(RigMaker{"WinMm", [] { return std::make_unique<WinMmRig>(); }}), rigName);

}  // namespace
}  // namespace nativeaudio::platform::contract
