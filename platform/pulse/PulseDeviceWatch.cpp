#include "platform/pulse/PulseDeviceWatch.h"

#include <cstdint>
#include <map>
#include <string>
#include <type_traits>
#include <utility>

#include "platform/CallbackGuard.h"

namespace nativeaudio::platform::pulse {

namespace {

constexpr auto WatchedEvents = static_cast<pa_subscription_mask_t>(
    PA_SUBSCRIPTION_MASK_SINK | PA_SUBSCRIPTION_MASK_SOURCE | PA_SUBSCRIPTION_MASK_SERVER);

// The lists of sinks and sources and the server's defaults that the first
// answers fill before the watch reports anything.
constexpr int PrimingAnswers = 3;

// Knows every source and sink by its index, so that a removal (which carries
// the index alone) names the device that went. The server's events say that a
// device came, went or changed, and that the server changed: a new device is
// found by listing its direction again, a new default by asking the server.
// A source or sink also sends "changed" for its volume and each suspend or
// resume, which leaves the list as it was and is not reported. Everything but
// start() runs on the loop thread.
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
        if (const SoundResult result = connection_.await(operation, subscribed, connection_.failedEvent());
            result != SoundOk) {
            return result;
        }
        // Subscribed first, so that nothing that happens while the lists come is missed.
        {
            PulseConnection::Lock lock(connection_);
            listAgain(true);
            listAgain(false);
            askDefaults();
        }
        switch (waitAny({&primed_, &connection_.failedEvent()}, OperationTimeoutMs)) {
        case 0:
            return SoundOk;
        case WaitAnyTimedOut:
            return toResult(SoundError::TimedOut);
        default:
            return toResult(SoundError::ServerLost);
        }
    }

private:
    using DeviceKey = std::pair<bool, std::uint32_t>;  // capture, index

    static void onSubscribed(pa_context* /*context*/, int success, void* userdata) {
        auto* wait = static_cast<OperationWait*>(userdata);
        wait->succeeded.store(success != 0, std::memory_order_release);
        wait->done.set();
    }

    static void onEvent(pa_context* /*context*/, pa_subscription_event_type_t event, std::uint32_t index,
                        void* userdata) {
        auto* self = static_cast<PulseDeviceWatch*>(userdata);
        runCallback([self, event, index] { self->serverEvent(event, index); });
    }

    template <typename Info>
    static void onListed(pa_context* /*context*/, const Info* info, int eol, void* userdata) {
        constexpr bool capture = std::is_same_v<Info, pa_source_info>;
        auto* self = static_cast<PulseDeviceWatch*>(userdata);
        runCallback([self, info, eol] {
            if (eol == 0 && info != nullptr) {
                self->listed(capture, info->index, info->name != nullptr ? info->name : "");
            } else {
                self->answered();
            }
        });
    }

    static void onServerInfo(pa_context* /*context*/, const pa_server_info* info, void* userdata) {
        auto* self = static_cast<PulseDeviceWatch*>(userdata);
        runCallback([self, info] {
            if (info != nullptr) {
                self->defaults(info->default_sink_name != nullptr ? info->default_sink_name : "",
                               info->default_source_name != nullptr ? info->default_source_name : "");
            }
            self->answered();
        });
    }

    void serverEvent(pa_subscription_event_type_t event, std::uint32_t index) {
        if (!isPrimed()) {
            // The first answers, asked for after the subscription, tell the state.
            return;
        }
        const auto facility = event & PA_SUBSCRIPTION_EVENT_FACILITY_MASK;
        const auto type = event & PA_SUBSCRIPTION_EVENT_TYPE_MASK;
        if (facility == PA_SUBSCRIPTION_EVENT_SERVER) {
            askDefaults();
            return;
        }
        const bool capture = facility == PA_SUBSCRIPTION_EVENT_SOURCE;
        if (type == PA_SUBSCRIPTION_EVENT_NEW) {
            listAgain(capture);
        } else if (type == PA_SUBSCRIPTION_EVENT_REMOVE) {
            const auto known = known_.find({capture, index});
            if (known == known_.end()) {
                // Gone before its listing came: which one, the server no longer tells.
                tell(SoundDeviceChange::ListChanged);
                return;
            }
            std::string id = std::move(known->second);
            known_.erase(known);
            tell({SoundDeviceChangeKind::Removed, std::move(id), capture});
        }
    }

    // Requests run on their own; their answers come to this watch, which lives
    // until the loop thread has ended.
    void listAgain(bool capture) {
        const PulseLibrary& library = connection_.library();
        pa_operation* operation =
            capture ? library.pa_context_get_source_info_list(connection_.context(), onListed<pa_source_info>, this)
                    : library.pa_context_get_sink_info_list(connection_.context(), onListed<pa_sink_info>, this);
        settle(operation);
    }

    void askDefaults() {
        settle(connection_.library().pa_context_get_server_info(connection_.context(), onServerInfo, this));
    }

    void settle(pa_operation* operation) {
        if (operation != nullptr) {
            connection_.library().pa_operation_unref(operation);
        } else if (!isPrimed()) {
            // No answer will come: the failed connection ends the start.
            answered();
        }
    }

    void listed(bool capture, std::uint32_t index, std::string id) {
        const auto [entry, added] = known_.try_emplace({capture, index}, id);
        if (!added) {
            return;
        }
        if (isPrimed()) {
            tell({SoundDeviceChangeKind::Added, std::move(id), capture});
        }
    }

    void defaults(std::string sink, std::string source) {
        const bool primed = isPrimed();
        if (primed && !sink.empty() && sink != defaultSink_) {
            tell({SoundDeviceChangeKind::DefaultChanged, sink, false});
        }
        if (primed && !source.empty() && source != defaultSource_) {
            tell({SoundDeviceChangeKind::DefaultChanged, source, true});
        }
        defaultSink_ = std::move(sink);
        defaultSource_ = std::move(source);
    }

    // One answer complete (a listing's end, or the server's information).
    void answered() {
        if (!isPrimed() && ++answers_ == PrimingAnswers) {
            primed_.set();
        }
    }

    bool isPrimed() const noexcept { return answers_ >= PrimingAnswers; }

    void onConnectionFailed() override { tell(SoundDeviceChange::WatchLost); }

    void tell(const SoundDeviceEvent& event) noexcept {
        runCallback([this, &event] { listener_(event); });
    }

    PulseConnection connection_;
    const SoundDeviceListener listener_;
    Event primed_{Event::ResetMode::Manual};
    // Loop thread only (start() issues its requests under the loop lock).
    int answers_ = 0;
    std::map<DeviceKey, std::string> known_;
    std::string defaultSink_;
    std::string defaultSource_;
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
