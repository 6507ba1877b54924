#include "platform/pulse/PulseSound.h"

#include <atomic>
#include <cstring>
#include <string>

#include "platform/CallbackGuard.h"
#include "platform/pulse/PulseCapture.h"
#include "platform/pulse/PulseConnection.h"
#include "platform/pulse/PulseLibrary.h"
#include "platform/pulse/PulsePlayback.h"

namespace nativeaudio::platform {

namespace {

using pulse::PulseConnection;
using pulse::PulseLibrary;

// What the server tells about its default source or sink.
struct DeviceInfo : pulse::OperationWait {
    std::string description;
    std::uint16_t channels = 0;
    std::atomic<bool> failedCopy{false};

    template <typename Info>
    static void onInfo(pa_context* /*context*/, const Info* info, int endOfList, void* userdata) {
        auto* self = static_cast<DeviceInfo*>(userdata);
        // The description is copied; without memory for it the query fails.
        runCallback(
            [self, info] {
                if (info != nullptr) {
                    self->description = info->description != nullptr ? info->description : info->name;
                    self->channels = info->channel_map.channels;
                    self->succeeded.store(true, std::memory_order_release);
                }
            },
            [self] { self->failedCopy.store(true, std::memory_order_release); });
        if (endOfList != 0) {
            if (self->failedCopy.load(std::memory_order_acquire)) {
                self->succeeded.store(false, std::memory_order_release);
            }
            self->done.set();
        }
    }
};

// Asks a fresh connection for the default device of one direction.
SoundResult queryDefaultDevice(const PulseLibrary& library, WaveDirection direction, DeviceInfo& info) {
    PulseConnection connection(library);
    if (const SoundResult result = connection.connect(); result != SoundOk) {
        return result;
    }
    pa_operation* operation = nullptr;
    {
        PulseConnection::Lock lock(connection);
        operation = direction == WaveDirection::Input
                        ? library.pa_context_get_source_info_by_name(
                              connection.context(), pulse::DefaultSourceName,
                              DeviceInfo::onInfo<pa_source_info>, &info)
                        : library.pa_context_get_sink_info_by_name(connection.context(), pulse::DefaultSinkName,
                                                                   DeviceInfo::onInfo<pa_sink_info>, &info);
    }
    const SoundResult result = connection.await(operation, info, connection.failedEvent());
    return result == toResult(SoundError::Unspecified) ? toResult(SoundError::NoDevice) : result;
}

template <typename Stream>
SoundResult openStream(const PulseLibrary& library, Event& event, std::unique_ptr<SoundStream>& stream) {
    auto opened = std::make_unique<Stream>(library, event);
    if (const SoundResult result = opened->open(); result != SoundOk) {
        return result;
    }
    stream = std::move(opened);
    return SoundOk;
}

class PulseSound final : public SoundBackend {
public:
    std::uint32_t mixerCount() override { return PulseLibrary::instance() != nullptr ? 1 : 0; }

    std::uint32_t deviceCount(WaveDirection direction) override {
        const PulseLibrary* library = PulseLibrary::instance();
        DeviceInfo info;
        return library != nullptr && queryDefaultDevice(*library, direction, info) == SoundOk ? 1 : 0;
    }

    SoundResult defaultCaps(WaveDirection direction, WaveDeviceCaps& caps) override {
        const PulseLibrary* library = PulseLibrary::instance();
        if (library == nullptr) {
            return toResult(SoundError::NoDriver);
        }
        DeviceInfo info;
        if (const SoundResult result = queryDefaultDevice(*library, direction, info); result != SoundOk) {
            return result;
        }
        caps = WaveDeviceCaps{};
        std::strncpy(caps.name, info.description.c_str(), WaveDeviceCaps::NameLength - 1);
        caps.channels = info.channels;
        return SoundOk;
    }

    SoundResult open(WaveDirection direction, Event& event, std::unique_ptr<SoundStream>& stream) override {
        const PulseLibrary* library = PulseLibrary::instance();
        if (library == nullptr) {
            return toResult(SoundError::NoDriver);
        }
        const SoundResult result = direction == WaveDirection::Input
                                       ? openStream<pulse::PulseCapture>(*library, event, stream)
                                       : openStream<pulse::PulsePlayback>(*library, event, stream);
        // Servers word a missing default device differently (PulseAudio: no such
        // entity; PipeWire: an input/output error); asking for it settles which.
        if (result == toResult(SoundError::Unspecified)) {
            DeviceInfo info;
            if (queryDefaultDevice(*library, direction, info) == toResult(SoundError::NoDevice)) {
                return toResult(SoundError::NoDevice);
            }
        }
        return result;
    }
};

}  // namespace

std::shared_ptr<SoundBackend> makePulseSound() { return std::make_shared<PulseSound>(); }

}  // namespace nativeaudio::platform
