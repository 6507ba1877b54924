#include "platform/pulse/PulseDeviceWatch.h"

#include "platform/CallbackGuard.h"

namespace nativeaudio::platform::pulse {

namespace {

constexpr auto WatchedEvents = static_cast<pa_subscription_mask_t>(
    PA_SUBSCRIPTION_MASK_SINK | PA_SUBSCRIPTION_MASK_SOURCE | PA_SUBSCRIPTION_MASK_SERVER);

// A source or sink that came or went, or any change of the server. A source
// or sink also sends "changed" for its volume and each suspend or resume,
// which leaves the list as it was.
bool changesTheList(pa_subscription_event_type_t event) {
    const auto facility = event & PA_SUBSCRIPTION_EVENT_FACILITY_MASK;
    const auto type = event & PA_SUBSCRIPTION_EVENT_TYPE_MASK;
    return facility == PA_SUBSCRIPTION_EVENT_SERVER || type == PA_SUBSCRIPTION_EVENT_NEW ||
           type == PA_SUBSCRIPTION_EVENT_REMOVE;
}

class PulseDeviceWatch final : public SoundDeviceWatch, private PulseConnection::FailureListener {
public:
    PulseDeviceWatch(const PulseLibrary& library, SoundDeviceListener listener)
        : connection_(library), listener_(std::move(listener)) {}

    // Closing the connection ends its loop thread: no call after this.
    ~PulseDeviceWatch() override { connection_.close(); }

    SoundResult start() {
        if (const SoundResult result = connection_.connect(); result != SoundOk) {
            return result;
        }
        connection_.setFailureListener(this);
        const PulseLibrary& library = connection_.library();
        OperationWait subscribed;
        pa_operation* operation = nullptr;
        {
            PulseConnection::Lock lock(connection_);
            library.pa_context_set_subscribe_callback(connection_.context(), onEvent, this);
            operation = library.pa_context_subscribe(connection_.context(), WatchedEvents, onSubscribed, &subscribed);
        }
        return connection_.await(operation, subscribed, connection_.failedEvent());
    }

private:
    static void onSubscribed(pa_context* /*context*/, int success, void* userdata) {
        auto* wait = static_cast<OperationWait*>(userdata);
        wait->succeeded.store(success != 0, std::memory_order_release);
        wait->done.set();
    }

    static void onEvent(pa_context* /*context*/, pa_subscription_event_type_t event, std::uint32_t /*index*/,
                        void* userdata) {
        if (changesTheList(event)) {
            static_cast<PulseDeviceWatch*>(userdata)->tell(SoundDeviceChange::ListChanged);
        }
    }

    void onConnectionFailed() override { tell(SoundDeviceChange::WatchLost); }

    void tell(SoundDeviceChange change) noexcept {
        runCallback([this, change] { listener_(change); });
    }

    PulseConnection connection_;
    const SoundDeviceListener listener_;
};

}  // namespace

SoundResult watchPulseDevices(const PulseLibrary& library, SoundDeviceListener listener,
                              std::unique_ptr<SoundDeviceWatch>& watch) {
    auto started = std::make_unique<PulseDeviceWatch>(library, std::move(listener));
    if (const SoundResult result = started->start(); result != SoundOk) {
        return result;
    }
    watch = std::move(started);
    return SoundOk;
}

}  // namespace nativeaudio::platform::pulse
