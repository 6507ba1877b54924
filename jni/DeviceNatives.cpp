#include "jni/DeviceNatives.h"

#include <algorithm>
#include <atomic>
#include <chrono>
#include <condition_variable>
#include <cstdint>
#include <memory>
#include <mutex>
#include <string>
#include <vector>

#include "jni/HandleRegistry.h"
#include "jni/TextConversion.h"
#include "platform/SoundDevices.h"

namespace nativeaudio::jni {

namespace {

using platform::SoundDeviceChange;
using platform::SoundDeviceInfo;
using platform::SoundDeviceWatch;
using platform::SoundResult;
using platform::WaveDirection;

// The numbers listDevices writes for each device (see nativeaudio.DeviceNatives).
constexpr jsize NumbersPerDevice = 3;
constexpr jint DefaultFlag = 1;
constexpr jint MonitorFlag = 2;

// What awaitDeviceChange returns instead of a generation.
constexpr jlong WatchLost = -1;
constexpr jlong WatchClosed = -2;
// The longest single wait, so that a Java thread comes back to check on itself.
constexpr jint MaxWaitMs = 10'000;

jstring javaString(JNIEnv* env, const std::string& utf8) {
    const std::u16string text = utf8ToUtf16(utf8);
    return env->NewString(reinterpret_cast<const jchar*>(text.data()), static_cast<jsize>(text.size()));
}

void storeError(JNIEnv* env, jintArray error, SoundResult code) {
    if (error != nullptr && env->GetArrayLength(error) >= 1) {
        const auto value = static_cast<jint>(code);
        env->SetIntArrayRegion(error, 0, 1, &value);
    }
}

// {String[] ids, String[] names, int[] numbers} from the devices; null when Java ran
// out of memory (its OutOfMemoryError pending).
jobjectArray toJava(JNIEnv* env, const std::vector<SoundDeviceInfo>& devices) {
    const auto count = static_cast<jsize>(devices.size());
    const jclass stringClass = env->FindClass("java/lang/String");
    const jclass objectClass = env->FindClass("java/lang/Object");
    if (stringClass == nullptr || objectClass == nullptr) {
        return nullptr;
    }
    const jobjectArray ids = env->NewObjectArray(count, stringClass, nullptr);
    const jobjectArray names = ids ? env->NewObjectArray(count, stringClass, nullptr) : nullptr;
    const jintArray numbers = names ? env->NewIntArray(count * NumbersPerDevice) : nullptr;
    const jobjectArray result = numbers ? env->NewObjectArray(3, objectClass, nullptr) : nullptr;
    if (result == nullptr) {
        return nullptr;
    }
    std::vector<jint> values;
    values.reserve(devices.size() * NumbersPerDevice);
    for (jsize i = 0; i < count; ++i) {
        const SoundDeviceInfo& device = devices[static_cast<std::size_t>(i)];
        for (const auto& [array, text] : {std::pair{ids, &device.id}, std::pair{names, &device.name}}) {
            const jstring value = javaString(env, *text);
            if (value == nullptr) {
                return nullptr;
            }
            env->SetObjectArrayElement(array, i, value);
            env->DeleteLocalRef(value);
        }
        values.push_back((device.isDefault ? DefaultFlag : 0) | (device.isMonitor ? MonitorFlag : 0));
        values.push_back(static_cast<jint>(device.sampleRate));
        values.push_back(static_cast<jint>(device.channels));
    }
    env->SetIntArrayRegion(numbers, 0, static_cast<jsize>(values.size()), values.data());
    env->SetObjectArrayElement(result, 0, ids);
    env->SetObjectArrayElement(result, 1, names);
    env->SetObjectArrayElement(result, 2, numbers);
    return result;
}

// The capture (true) or playback devices as {String[] ids, String[] names, int[]
// numbers: flags (1 default, 2 monitor), sample rate, channels per device}; null
// with the sound error in error[0] when they cannot be listed. Bounded by the
// sound system's own limits.
jobjectArray JNICALL listDevices(JNIEnv* env, jclass, jboolean capture, jintArray error) {
    try {
        std::vector<SoundDeviceInfo> devices;
        const SoundResult result =
            platform::listSoundDevices(capture ? WaveDirection::Input : WaveDirection::Output, devices);
        if (result != platform::SoundOk) {
            storeError(env, error, result);
            return nullptr;
        }
        return toJava(env, devices);
    } catch (...) {
        storeError(env, error, platform::toResult(platform::SoundError::OutOfMemory));
        return nullptr;
    }
}

// The hand-over between a watch's thread, which counts changes, and the Java thread
// that waits for them; only these methods touch it.
class WatchState {
public:
    void countChange() {
        generation_.fetch_add(1, std::memory_order_release);
        wake();
    }

    void loseServer() {
        lost_.store(true, std::memory_order_release);
        wake();
    }

    void close() {
        closed_.store(true, std::memory_order_release);
        wake();
    }

    // Waits at most timeoutMs for the count to pass `seen`: the count then (or `seen`
    // after the time), WatchLost once the server went away, WatchClosed once closed.
    jlong awaitChangePast(jlong seen, jint timeoutMs) {
        {
            std::unique_lock lock(mutex_);
            changed_.wait_for(lock, std::chrono::milliseconds(timeoutMs), [&] {
                return closed_.load(std::memory_order_acquire) || lost_.load(std::memory_order_acquire) ||
                       generation_.load(std::memory_order_acquire) > seen;
            });
        }
        if (closed_.load(std::memory_order_acquire)) {
            return WatchClosed;
        }
        const std::int64_t generation = generation_.load(std::memory_order_acquire);
        if (generation > seen) {
            return generation;
        }
        return lost_.load(std::memory_order_acquire) ? WatchLost : seen;
    }

private:
    // The flag or count is written before the lock is taken, so that a waiter that
    // checked under the lock cannot miss the notification.
    void wake() {
        { std::lock_guard lock(mutex_); }
        changed_.notify_all();
    }

    std::atomic<std::int64_t> generation_{0};
    std::atomic<bool> lost_{false};
    std::atomic<bool> closed_{false};
    std::mutex mutex_;
    std::condition_variable changed_;
};

struct DeviceWatch {
    std::shared_ptr<WatchState> state;
    std::unique_ptr<SoundDeviceWatch> watch;
};

HandleRegistry<DeviceWatch>& deviceWatches() {
    static HandleRegistry<DeviceWatch> watches;
    return watches;
}

// A handle of a new watch (> 0), or minus the sound error.
jlong JNICALL watchDevices(JNIEnv*, jclass) {
    try {
        auto entry = std::make_shared<DeviceWatch>();
        entry->state = std::make_shared<WatchState>();
        // The listener holds the state only: it may outlive the entry for as long as
        // the watch's destruction waits for its thread.
        auto listener = [state = entry->state](SoundDeviceChange change) {
            if (change == SoundDeviceChange::WatchLost) {
                state->loseServer();
            } else {
                state->countChange();
            }
        };
        const SoundResult result = platform::watchSoundDevices(listener, entry->watch);
        if (result != platform::SoundOk) {
            return -static_cast<jlong>(result);
        }
        return deviceWatches().add(std::move(entry));
    } catch (...) {
        return -static_cast<jlong>(platform::SoundError::OutOfMemory);
    }
}

// WatchState::awaitChangePast for at most timeoutMs (capped); WatchClosed for a closed
// or unknown handle.
jlong JNICALL awaitDeviceChange(JNIEnv*, jclass, jlong handle, jlong seen, jint timeoutMs) {
    try {
        const std::shared_ptr<DeviceWatch> entry = deviceWatches().find(handle);
        if (!entry) {
            return WatchClosed;
        }
        return entry->state->awaitChangePast(seen, std::clamp<jint>(timeoutMs, 0, MaxWaitMs));
    } catch (...) {
        return seen;
    }
}

// Ends the watch: its waiter returns WatchClosed at once; no report comes after the
// return (the platform watch's destruction waits for its thread, bounded).
void JNICALL unwatchDevices(JNIEnv*, jclass, jlong handle) {
    try {
        const std::shared_ptr<DeviceWatch> entry = deviceWatches().remove(handle);
        if (!entry) {
            return;
        }
        entry->state->close();
        entry->watch.reset();
    } catch (...) {
        // Only the registry's lock can fail here.
    }
}

char* text(const char* literal) {
    return const_cast<char*>(literal);
}

template <typename Function>
void* address(Function* function) {
    return reinterpret_cast<void*>(function);
}

const JNINativeMethod DeviceMethods[] = {
    {text("listDevices"), text("(Z[I)[Ljava/lang/Object;"), address(&listDevices)},
    {text("watchDevices"), text("()J"), address(&watchDevices)},
    {text("awaitDeviceChange"), text("(JJI)J"), address(&awaitDeviceChange)},
    {text("unwatchDevices"), text("(J)V"), address(&unwatchDevices)},
};

}  // namespace

const JNINativeMethod* deviceNativeMethods() {
    return DeviceMethods;
}

jint deviceNativeMethodCount() {
    return static_cast<jint>(sizeof(DeviceMethods) / sizeof(DeviceMethods[0]));
}

}  // namespace nativeaudio::jni
