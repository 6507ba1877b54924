/*
 * Implements the PulseAudio sound backend: whether the client library is present, the count and
 * capabilities of the default device, device listing and watching, and opening capture or playback
 * streams. Device questions go through DeviceInfo, which the loop thread fills through onInfo
 * while the asking thread waits on it through the connection's await. The open paths connect,
 * check the device and open the stream on the stream's own connection. Along the way they record
 * the failing step in failedStep and turn a vague connect failure into NoDevice when the server
 * turns out to lack the device.
 */
#include "platform/pulse/PulseSound.h"

#include <atomic>
#include <cstring>
#include <string>

#include "platform/CallbackGuard.h"
#include "platform/pulse/PulseCapture.h"
#include "platform/pulse/PulseConnection.h"
#include "platform/pulse/PulseDeviceList.h"
#include "platform/pulse/PulseDeviceWatch.h"
#include "platform/pulse/PulseLibrary.h"
#include "platform/pulse/PulsePlayback.h"

namespace nativeaudio::platform {

namespace {

using pulse::PulseConnection;
using pulse::PulseLibrary;

// What the server tells about its default source or sink.
struct DeviceInfo : pulse::OperationWait {
    // The device's description, or its name when the server gives no description.
    std::string description;
    // The channel count of the device's channel map, copied into the caps.
    std::uint16_t channels = 0;
    // Set from the second function given to runCallback, which runs when the copy cannot be made;
    // it overrides any success at the end of the list.
    std::atomic<bool> failedCopy{false};

    // A template so that one body serves both pa_source_info and pa_sink_info, which share the
    // name, description and channel_map fields read here. libpulse passes a nonzero endOfList at
    // the end of the list and also when the query fails, so done is set either way. succeeded is
    // true only if an entry actually arrived.
    template <typename Info>
    static void onInfo(pa_context* /*context*/, const Info* info, int endOfList, void* userdata) {
        auto* self = static_cast<DeviceInfo*>(userdata);
        // The description is copied; without memory for it the query fails.
        runCallback(
            [self, info] {
                if (info != nullptr) {
                    // Assigning to the std::string allocates; this is the copy the fallback
                    // function covers.
                    self->description = info->description != nullptr ? info->description : info->name;
                    self->channels = info->channel_map.channels;
                    // Release ordering after the fields are written, so a thread that reads
                    // succeeded with acquire also sees description and channels.
                    self->succeeded.store(true, std::memory_order_release);
                }
            },
            [self] { self->failedCopy.store(true, std::memory_order_release); });
        if (endOfList != 0) {
            // A failed copy cancels any success, so a caller never gets an empty or partial
            // description reported as good.
            if (self->failedCopy.load(std::memory_order_acquire)) {
                self->succeeded.store(false, std::memory_order_release);
            }
            // done is set last, once succeeded is final, so the waiting thread reads a settled
            // result.
            self->done.set();
        }
    }
};

// Asks the server of `connection` for its source or sink `name`: NoDevice
// when it has none of that name; Cancelled once `cancel` (when given) is
// signalled.
SoundResult queryDevice(PulseConnection& connection, WaveDirection direction, const char* name, DeviceInfo& info,
                        Event* cancel = nullptr) {
    const PulseLibrary& library = connection.library();
    pa_operation* operation = nullptr;
    {
        // The request is issued under the connection lock, but the wait below happens after the
        // lock is released, so that onInfo can run and set done.
        PulseConnection::Lock lock(connection);
        operation = direction == WaveDirection::Input
                        ? library.pa_context_get_source_info_by_name(connection.context(), name,
                                                                     DeviceInfo::onInfo<pa_source_info>, &info)
                        : library.pa_context_get_sink_info_by_name(connection.context(), name,
                                                                   DeviceInfo::onInfo<pa_sink_info>, &info);
    }
    // The wait ends at the answer, at the connection's failure event, after OperationTimeoutMs
    // (2000 ms), or when cancel is signalled.
    const SoundResult result =
        connection.await(operation, info, connection.failedEvent(), pulse::OperationTimeoutMs, cancel);
    // Only Unspecified becomes NoDevice; this is how a name the server does not know comes back. A
    // cancel or any other result passes through unchanged.
    return result == toResult(SoundError::Unspecified) ? toResult(SoundError::NoDevice) : result;
}

// The same for its default device of one direction.
SoundResult queryDefaultDevice(PulseConnection& connection, WaveDirection direction, DeviceInfo& info,
                               Event* cancel = nullptr) {
    // The special names @DEFAULT_SOURCE@ and @DEFAULT_SINK@ make the server answer for its current
    // default, so the same by-name query serves.
    return queryDevice(connection, direction,
                       direction == WaveDirection::Input ? pulse::DefaultSourceName : pulse::DefaultSinkName, info,
                       cancel);
}

// The same on a fresh connection of its own.
SoundResult queryDefaultDevice(const PulseLibrary& library, WaveDirection direction, DeviceInfo& info) {
    // A connection made just for this one query. Each call to deviceCount or defaultCaps therefore
    // connects anew.
    PulseConnection connection(library);
    if (const SoundResult result = connection.connect(); result != SoundOk) {
        return result;
    }
    return queryDefaultDevice(connection, direction, info);
}

// Servers word a missing default device differently when a stream fails to
// connect (PulseAudio: no such entity; PipeWire: an input/output error);
// asking for the device settles which.
SoundResult settleMissingDevice(SoundResult result, PulseConnection& connection, WaveDirection direction,
                                Event* cancel = nullptr) {
    // Only an Unspecified failure on a connection that is still up is looked into. Other errors,
    // and a lost connection on which no query could run, are returned as they are.
    if (result != toResult(SoundError::Unspecified) || !connection.isConnected()) {
        return result;
    }
    DeviceInfo info;
    // The original result is kept unless the server clearly says NoDevice. This includes the case
    // where the follow-up query itself fails or is cancelled.
    return queryDefaultDevice(connection, direction, info, cancel) == toResult(SoundError::NoDevice)
               ? toResult(SoundError::NoDevice)
               : result;
}

// The simple open used by open(): no cancel event and no failed step. stream is assigned only on
// success, so on failure the caller's pointer is left untouched.
template <typename Stream>
SoundResult openStream(const PulseLibrary& library, WaveDirection direction, Event& event,
                       std::unique_ptr<SoundStream>& stream) {
    auto opened = std::make_unique<Stream>(library, event);
    if (const SoundResult result = opened->open(); result != SoundOk) {
        return settleMissingDevice(result, opened->connection(), direction);
    }
    stream = std::move(opened);
    return SoundOk;
}

// Counting, the default device's check and the open on one connection, the
// stream's own: a server that stops answering costs one bounded wait, not
// three connections' worth, and `cancel` ends every wait at once.
template <typename Stream>
SoundResult openDefaultStream(const PulseLibrary& library, WaveDirection direction, Event& event, Event& cancel,
                              std::unique_ptr<SoundStream>& stream, OpenStep& failedStep) {
    // failedStep is set before each stage so that on any return it names the stage that failed.
    // Count covers the cancel check, the connect and the default-device query.
    failedStep = OpenStep::Count;
    // wait(0) only polls the event. Anything but TimedOut means cancel is already signalled, so
    // nothing is connected.
    if (cancel.wait(0) != WaitResult::TimedOut) {
        return toResult(SoundError::Cancelled);
    }
    auto opened = std::make_unique<Stream>(library, event);
    PulseConnection& connection = opened->connection();
    if (const SoundResult result = connection.connect(&cancel); result != SoundOk) {
        return result;
    }
    // One answer gives both the count (the server has a default device of
    // this kind) and its capabilities.
    DeviceInfo info;
    // A missing default device fails here as NoDevice at the Count step, before any stream is
    // opened.
    if (const SoundResult result = queryDefaultDevice(connection, direction, info, &cancel); result != SoundOk) {
        return result;
    }
    // From here on, a failure belongs to the open itself.
    failedStep = OpenStep::Open;
    if (const SoundResult result = opened->open(&cancel); result != SoundOk) {
        return settleMissingDevice(result, connection, direction, &cancel);
    }
    stream = std::move(opened);
    return SoundOk;
}

// The same for the source or sink `name`, which the stream is pinned to: a
// device not there is NoDevice at the check (OpenStep::Caps), and one that
// goes away during the open as well.
template <typename Stream>
SoundResult openChosenStream(const PulseLibrary& library, WaveDirection direction, const std::string& name,
                             Event& event, Event& cancel, std::unique_ptr<SoundStream>& stream, OpenStep& failedStep) {
    failedStep = OpenStep::Count;
    if (cancel.wait(0) != WaitResult::TimedOut) {
        return toResult(SoundError::Cancelled);
    }
    auto opened = std::make_unique<Stream>(library, event);
    // The device is chosen before the open so that the stream connects pinned to it instead of to
    // the default.
    opened->chooseDevice(name);
    PulseConnection& connection = opened->connection();
    if (const SoundResult result = connection.connect(&cancel); result != SoundOk) {
        return result;
    }
    // The named-device query is the Caps step, so an unknown name is reported as NoDevice there.
    failedStep = OpenStep::Caps;
    DeviceInfo info;
    if (const SoundResult result = queryDevice(connection, direction, name.c_str(), info, &cancel); result != SoundOk) {
        return result;
    }
    failedStep = OpenStep::Open;
    if (const SoundResult result = opened->open(&cancel); result != SoundOk) {
        // This is settleMissingDevice again, but it asks about the chosen name instead of the
        // default. A device removed between the check and the open therefore still comes back as
        // NoDevice.
        if (result == toResult(SoundError::Unspecified) && connection.isConnected()) {
            // A fresh DeviceInfo for the second query; the first has already been answered.
            DeviceInfo again;
            if (queryDevice(connection, direction, name.c_str(), again, &cancel) == toResult(SoundError::NoDevice)) {
                return toResult(SoundError::NoDevice);
            }
        }
        return result;
    }
    stream = std::move(opened);
    return SoundOk;
}

class PulseSound final : public SoundBackend {
public:
    bool isInstalled() override { return PulseLibrary::instance() != nullptr; }

    // Only the default device is counted, so the result is 1 or 0. Any failure, a timeout or an
    // unreachable server included, counts as 0.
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
        // caps is cleared only after the query succeeds, so a failure leaves the caller's caps as
        // they were.
        caps = WaveDeviceCaps{};
        // strncpy copies at most NameLength - 1 bytes into the zeroed array. A long description is
        // cut short but still ends with a null.
        std::strncpy(caps.name, info.description.c_str(), WaveDeviceCaps::NameLength - 1);
        caps.channels = info.channels;
        return SoundOk;
    }

    SoundResult listDevices(WaveDirection direction, std::vector<SoundDeviceInfo>& devices) override {
        const PulseLibrary* library = PulseLibrary::instance();
        if (library == nullptr) {
            return toResult(SoundError::NoDriver);
        }
        // Listing uses a connection of its own, which lives only for this call.
        PulseConnection connection(*library);
        if (const SoundResult result = connection.connect(); result != SoundOk) {
            return result;
        }
        return pulse::listPulseDevices(connection, direction, devices);
    }

    SoundResult watchDevices(SoundDeviceListener listener, std::unique_ptr<SoundDeviceWatch>& watch) override {
        const PulseLibrary* library = PulseLibrary::instance();
        if (library == nullptr) {
            return toResult(SoundError::NoDriver);
        }
        return pulse::watchPulseDevices(*library, std::move(listener), watch);
    }

    // Opens on the default device, with no cancel event and no failed step.
    SoundResult open(WaveDirection direction, Event& event, std::unique_ptr<SoundStream>& stream) override {
        const PulseLibrary* library = PulseLibrary::instance();
        if (library == nullptr) {
            return toResult(SoundError::NoDriver);
        }
        return direction == WaveDirection::Input ? openStream<pulse::PulseCapture>(*library, direction, event, stream)
                                                 : openStream<pulse::PulsePlayback>(*library, direction, event, stream);
    }

    SoundResult openDevice(WaveDirection direction, const std::string& deviceId, Event& event, Event& cancel,
                           std::unique_ptr<SoundStream>& stream, OpenStep& failedStep) override {
        // An empty id means the default device; it takes the cancellable default path, failedStep
        // included.
        if (deviceId.empty()) {
            return openDefault(direction, event, cancel, stream, failedStep);
        }
        const PulseLibrary* library = PulseLibrary::instance();
        if (library == nullptr) {
            // Without the library the first step, Count, is the one that failed.
            failedStep = OpenStep::Count;
            return toResult(SoundError::NoDriver);
        }
        return direction == WaveDirection::Input
                   ? openChosenStream<pulse::PulseCapture>(*library, direction, deviceId, event, cancel, stream,
                                                           failedStep)
                   : openChosenStream<pulse::PulsePlayback>(*library, direction, deviceId, event, cancel, stream,
                                                            failedStep);
    }

    SoundResult openDefault(WaveDirection direction, Event& event, Event& cancel, std::unique_ptr<SoundStream>& stream,
                            OpenStep& failedStep) override {
        const PulseLibrary* library = PulseLibrary::instance();
        if (library == nullptr) {
            failedStep = OpenStep::Count;
            return toResult(SoundError::NoDriver);
        }
        return direction == WaveDirection::Input
                   ? openDefaultStream<pulse::PulseCapture>(*library, direction, event, cancel, stream, failedStep)
                   : openDefaultStream<pulse::PulsePlayback>(*library, direction, event, cancel, stream, failedStep);
    }
};

}  // namespace

// The backend is made even when libpulse is missing; isInstalled reports that, and each entry
// point returns NoDriver.
std::shared_ptr<SoundBackend> makePulseSound() {
    return std::make_shared<PulseSound>();
}

}  // namespace nativeaudio::platform
