#include "jni/SharedDeviceWatch.h"

#include <algorithm>
#include <atomic>
#include <utility>
#include <vector>

namespace nativeaudio::jni {

using platform::SoundDeviceChange;
using platform::SoundDeviceEvent;
using platform::SoundResult;

// The subscribers of one sound-system watch, told on that watch's thread. A watch
// that lost its server keeps its subscribers until they leave; new ones go to the
// next watch.
class DeviceWatchSubscribers {
public:
    void tell(const SoundDeviceEvent& event) {
        std::lock_guard lock(mutex_);
        if (event.change == SoundDeviceChange::WatchLost) {
            lost_.store(true, std::memory_order_release);
        }
        for (const auto& state : states_) {
            if (event.change == SoundDeviceChange::WatchLost) {
                state->loseServer();
            } else {
                state->countChange(event);
            }
        }
    }

    bool isLost() const noexcept { return lost_.load(std::memory_order_acquire); }

    void add(const std::shared_ptr<DeviceWatchState>& state) {
        std::lock_guard lock(mutex_);
        states_.push_back(state);
    }

    // Removes `state` when it is one of these; whether none is left.
    bool removeAndCheckEmpty(const std::shared_ptr<DeviceWatchState>& state) {
        std::lock_guard lock(mutex_);
        std::erase(states_, state);
        return states_.empty();
    }

private:
    std::mutex mutex_;
    std::vector<std::shared_ptr<DeviceWatchState>> states_;
    std::atomic<bool> lost_{false};
};

SharedDeviceWatch& SharedDeviceWatch::instance() {
    static SharedDeviceWatch shared;
    return shared;
}

SoundResult SharedDeviceWatch::subscribe(const std::shared_ptr<DeviceWatchState>& state) {
    std::lock_guard lock(mutex_);
    if (!subscribers_ || subscribers_->isLost()) {
        // The lost watch's thread takes only its subscribers' lock, never this one.
        watch_.reset();
        subscribers_.reset();
        auto subscribers = std::make_shared<DeviceWatchSubscribers>();
        std::unique_ptr<platform::SoundDeviceWatch> watch;
        // The listener holds the subscribers only: they may outlive this watch for as
        // long as its destruction waits for its thread.
        const SoundResult result = platform::watchSoundDevices(
            [subscribers](const SoundDeviceEvent& event) { subscribers->tell(event); }, watch);
        if (result != platform::SoundOk) {
            return result;
        }
        subscribers_ = std::move(subscribers);
        watch_ = std::move(watch);
    }
    subscribers_->add(state);
    return platform::SoundOk;
}

void SharedDeviceWatch::unsubscribe(const std::shared_ptr<DeviceWatchState>& state) {
    std::unique_ptr<platform::SoundDeviceWatch> ended;
    {
        std::lock_guard lock(mutex_);
        if (!subscribers_ || !subscribers_->removeAndCheckEmpty(state)) {
            return;
        }
        ended = std::move(watch_);
        subscribers_.reset();
    }
    // Ended outside the lock: a new subscriber starts a watch of its own meanwhile.
    ended.reset();
}

}  // namespace nativeaudio::jni
