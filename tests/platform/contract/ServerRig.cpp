#include <signal.h>
#include <stdlib.h>

#include <cstdio>
#include <memory>
#include <string>
#include <optional>

#include "contract/WaveDeviceContract.h"
#include "platform/Thread.h"
#include "support/ChildProcess.h"
#include "support/PulseTestServer.h"
#include "support/TestSignal.h"

// The device contract on the system's sound server: the private PulseAudio
// server of the tests, or the PipeWire one when the run names it
// (NATIVEAUDIO_TEST_SERVER_SCRIPT). The speaker is a null sink whose monitor
// is recorded; the microphone a null sink that is played into.

namespace nativeaudio::platform::contract {
namespace {

constexpr std::uint32_t ToolTimeoutMs = 5000;
constexpr std::uint32_t LossNoticeMs = 1000;
constexpr const char* Recordings = "source-outputs";
// What the speaker recording lags behind: a few of the server's cycles.
constexpr std::uint32_t ListenTailMs = 300;

// Runs pactl on the server of PULSE_SERVER: what it printed, without the
// line's end, or "ok" when it printed nothing; empty when it failed.
std::string pactl(const std::string& arguments) {
    FILE* pipe = ::popen(("timeout 5 pactl " + arguments + " 2>/dev/null").c_str(), "r");
    if (pipe == nullptr) {
        return {};
    }
    std::string output;
    char chunk[128];
    while (std::fgets(chunk, sizeof(chunk), pipe) != nullptr) {
        output += chunk;
    }
    const int status = ::pclose(pipe);
    while (!output.empty() && output.back() == '\n') {
        output.pop_back();
    }
    return status != 0 ? std::string() : output.empty() ? "ok" : output;
}

class ServerRig final : public DeviceRig {
public:
    ServerRig() {
        if (const char* server = std::getenv("PULSE_SERVER"); server != nullptr) {
            sharedServer_ = server;
        }
    }
    ~ServerRig() override {
        removeOutput();
        listener_.reset();
        player_.reset();
        ownServer_.reset();
        if (!sharedServer_.empty()) {
            ::setenv("PULSE_SERVER", sharedServer_.c_str(), 1);
        }
    }

    std::string removableOutput() override {
        removable_ = pactl(
            "load-module module-null-sink sink_name=removable "
            "sink_properties=device.description=removable format=s16le rate=16000 channels=1");
        return removable_.empty() ? std::string() : "removable";
    }

    bool removeOutput() override {
        const bool removed = !removable_.empty() && !pactl("unload-module " + removable_).empty();
        removable_.clear();
        return removed;
    }

    // The microphone sink, which no test plays on otherwise, and its monitor.
    DeviceLoop chosenLoop() const override { return {"mic", "mic.monitor"}; }

    std::string unavailable() override {
        if (!testing::sharedServerConfigured()) {
            return "needs the private sound server; run through ctest";
        }
        return folder_.path().empty() ? "no temporary folder" : "";
    }

    bool useServerOfItsOwn() override {
        ownServer_.reset();
        ownServer_.emplace();
        if (!ownServer_->start()) {
            return false;
        }
        ownServer_->useInThisProcess();
        return true;
    }

    bool killServer() override {
        if (!ownServer_) {
            return false;  // never the shared one
        }
        ownServer_->signal(SIGKILL);
        return true;
    }

    bool startListening() override {
        listener_.reset();
        const int before = testing::serverClientCount(Recordings);
        listener_.emplace(std::vector<std::string>{"parecord", "--raw", "--format=s16le", "--rate=16000",
                                                   "--channels=1", "--latency-msec=20", "-d", "spk.monitor",
                                                   recording()});
        return listener_->pid() > 0 && testing::waitForServerClients(Recordings, before + 1, ToolTimeoutMs);
    }

    std::vector<std::int16_t> stopListening() override {
        if (!listener_) {
            return {};
        }
        platform::sleepMs(ListenTailMs);
        listener_->signal(SIGINT);
        listener_->waitFor(ToolTimeoutMs);
        listener_.reset();
        return testing::readRawSamples(recording());
    }

    bool speak(std::span<const std::int16_t> samples) override {
        const std::string file = folder_.path() + "/microphone.raw";
        if (!testing::writeRawSamples(file, samples)) {
            return false;
        }
        player_.reset();
        player_.emplace(std::vector<std::string>{"paplay", "--raw", "--format=s16le", "--rate=16000", "--channels=1",
                                                 "-d", "mic", file});
        return player_->pid() > 0;
    }

    PausedLoss pausedLoss() const override { return PausedLoss::Noticed; }
    std::uint32_t lossNoticeMs() const override { return LossNoticeMs; }
    bool keepsCaptureBacklog() const override { return true; }
    bool mayInsertSilence() const override { return false; }

private:
    std::string removable_;  // module of the removable output while loaded
    std::string recording() const { return folder_.path() + "/speaker.raw"; }

    std::string sharedServer_;
    testing::TemporaryFolder folder_;
    std::optional<testing::PrivatePulseServer> ownServer_;
    std::optional<testing::ChildProcess> listener_;
    std::optional<testing::ChildProcess> player_;
};

INSTANTIATE_TEST_SUITE_P(SoundServer, WaveDeviceContract,
                         ::testing::Values(RigMaker{"SoundServer", [] { return std::make_unique<ServerRig>(); }}),
                         rigName);

}  // namespace
}  // namespace nativeaudio::platform::contract
