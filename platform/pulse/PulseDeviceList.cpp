/*
 * Asks the server for the names of its default source and sink, then for every source or sink of
 * one direction, and copies each into a SoundDeviceInfo on the loop thread. Each request is
 * started under the connection lock and awaited without it, with the connection's failure event as
 * the abort. A failure aborts the listing. The defaults come first, so that once the devices are
 * in, each can be marked default by comparing its id with the matching default name.
 */
#include "platform/pulse/PulseDeviceList.h"

#include <string>

#include "platform/CallbackGuard.h"

namespace nativeaudio::platform::pulse {

namespace {

SoundSampleType sampleTypeOf(pa_sample_format_t format) {
    switch (format) {
    case PA_SAMPLE_U8:
        return SoundSampleType::UInt8;
    case PA_SAMPLE_ALAW:
        return SoundSampleType::ALaw;
    case PA_SAMPLE_ULAW:
        return SoundSampleType::MuLaw;
    // Both byte orders map to one type; only the sample width and kind are reported.
    case PA_SAMPLE_S16LE:
    case PA_SAMPLE_S16BE:
        return SoundSampleType::Int16;
    case PA_SAMPLE_S24LE:
    case PA_SAMPLE_S24BE:
    // The S24_32 formats hold 24 bits in a 32-bit container and still count as Int24.
    case PA_SAMPLE_S24_32LE:
    case PA_SAMPLE_S24_32BE:
        return SoundSampleType::Int24;
    case PA_SAMPLE_S32LE:
    case PA_SAMPLE_S32BE:
        return SoundSampleType::Int32;
    case PA_SAMPLE_FLOAT32LE:
    case PA_SAMPLE_FLOAT32BE:
        return SoundSampleType::Float32;
    default:
        return SoundSampleType::Unknown;
    }
}

// A source that monitors a sink carries that sink's index; an ordinary source carries
// PA_INVALID_INDEX.
bool isMonitorSource(const pa_source_info& info) {
    return info.monitor_of_sink != PA_INVALID_INDEX;
}
// Sinks are never monitors; this overload lets describe() compile for both info types.
bool isMonitorSource(const pa_sink_info&) {
    return false;
}

// The names of the server's default source and sink.
struct ServerDefaults : OperationWait {
    std::string source;
    std::string sink;

    static void onInfo(pa_context* /*context*/, const pa_server_info* info, void* userdata) {
        auto* self = static_cast<ServerDefaults*>(userdata);
        runCallback([self, info] {
            // A null info leaves succeeded false, which await reports as Unspecified.
            if (info != nullptr) {
                self->source = info->default_source_name != nullptr ? info->default_source_name : "";
                self->sink = info->default_sink_name != nullptr ? info->default_sink_name : "";
                self->succeeded.store(true, std::memory_order_release);
            }
        });
        self->done.set();
    }
};

// Every source or sink the server reports, copied as they arrive.
struct DeviceListing : OperationWait {
    explicit DeviceListing(std::vector<SoundDeviceInfo>& out) : devices(out) {}

    std::vector<SoundDeviceInfo>& devices;
    std::atomic<bool> failedCopy{false};

    template <typename Info>
    static void onInfo(pa_context* /*context*/, const Info* info, int endOfList, void* userdata) {
        auto* self = static_cast<DeviceListing*>(userdata);
        // The callback comes once per device with endOfList 0, then once more with info null and
        // endOfList nonzero.
        if (info != nullptr) {
            // If a copy fails, the second lambda records it, and the end of the list then reports
            // failure even though the server answered.
            runCallback([self, info] { self->devices.push_back(describe(*info)); },
                        [self] { self->failedCopy.store(true, std::memory_order_release); });
        }
        if (endOfList != 0) {
            // A negative end of list is the server's refusal.
            self->succeeded.store(endOfList > 0 && !self->failedCopy.load(std::memory_order_acquire),
                                  std::memory_order_release);
            self->done.set();
        }
    }

    template <typename Info>
    static SoundDeviceInfo describe(const Info& info) {
        SoundDeviceInfo device;
        device.id = info.name != nullptr ? info.name : "";
        // A device without a description takes its id as its display name.
        device.name = info.description != nullptr ? info.description : device.id;
        device.isMonitor = isMonitorSource(info);
        device.sampleRate = info.sample_spec.rate;
        device.channels = info.sample_spec.channels;
        device.sampleType = sampleTypeOf(info.sample_spec.format);
        return device;
    }
};

}  // namespace

SoundResult listPulseDevices(PulseConnection& connection, WaveDirection direction,
                             std::vector<SoundDeviceInfo>& devices, Event* cancel) {
    const PulseLibrary& library = connection.library();
    ServerDefaults defaults;
    pa_operation* operation = nullptr;
    {
        PulseConnection::Lock lock(connection);
        operation = library.pa_context_get_server_info(connection.context(), ServerDefaults::onInfo, &defaults);
    }
    if (const SoundResult result =
            connection.await(operation, defaults, connection.failedEvent(), OperationTimeoutMs, cancel);
        result != SoundOk) {
        return result;
    }
    DeviceListing listing(devices);
    {
        PulseConnection::Lock lock(connection);
        operation = direction == WaveDirection::Input
                        ? library.pa_context_get_source_info_list(connection.context(),
                                                                  DeviceListing::onInfo<pa_source_info>, &listing)
                        : library.pa_context_get_sink_info_list(connection.context(),
                                                                DeviceListing::onInfo<pa_sink_info>, &listing);
    }
    if (const SoundResult result =
            connection.await(operation, listing, connection.failedEvent(), OperationTimeoutMs, cancel);
        result != SoundOk) {
        // A failed copy makes succeeded false, which await reports as Unspecified; that case
        // becomes OutOfMemory, and any other failure is returned as it came.
        return result == toResult(SoundError::Unspecified) && listing.failedCopy.load()
                   ? toResult(SoundError::OutOfMemory)
                   : result;
    }
    const std::string& defaultName = direction == WaveDirection::Input ? defaults.source : defaults.sink;
    for (SoundDeviceInfo& device : devices) {
        // Only an exact id match is the default; a listing with no match marks none.
        device.isDefault = device.id == defaultName;
    }
    return SoundOk;
}

}  // namespace nativeaudio::platform::pulse
