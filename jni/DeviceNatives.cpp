#include "jni/DeviceNatives.h"

#include <algorithm>
#include <cstdint>
#include <memory>
#include <string>
#include <vector>

#include "jni/DeviceWatchState.h"
#include "jni/HandleRegistry.h"
#include "jni/JavaArrays.h"
#include "jni/JavaStrings.h"
#include "jni/SharedDeviceWatch.h"
#include "platform/SoundDevices.h"

namespace nativeaudio::jni {

namespace {

using platform::SoundDeviceInfo;
using platform::SoundResult;
using platform::WaveDirection;

// The numbers listDevices writes for each device (see nativeaudio.DeviceNatives).
constexpr jsize NumbersPerDevice = 3;
constexpr jint DefaultFlag = 1;
constexpr jint MonitorFlag = 2;

// Added to a change's code (see takeDeviceChanges) for a capture device.
constexpr jint CaptureChange = 4;

// The longest single wait, so that a Java thread comes back to check on itself.
constexpr jint MaxWaitMs = 10'000;

void storeError(JNIEnv* env, jintArray error, SoundResult code) {
    if (hasElements(env, error, 1)) {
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
            const jstring value = newJavaString(env, *text);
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

HandleRegistry<DeviceWatchState>& deviceWatches() {
    static HandleRegistry<DeviceWatchState> watches;
    return watches;
}

}  // namespace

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

// A handle of a new watch (> 0), or minus the sound error.
jlong JNICALL watchDevices(JNIEnv*, jclass) {
    try {
        auto state = std::make_shared<DeviceWatchState>();
        const SoundResult result = SharedDeviceWatch::instance().subscribe(state);
        if (result != platform::SoundOk) {
            return -static_cast<jlong>(result);
        }
        try {
            return deviceWatches().add(state);
        } catch (...) {
            SharedDeviceWatch::instance().unsubscribe(state);
            throw;
        }
    } catch (...) {
        return -static_cast<jlong>(platform::SoundError::OutOfMemory);
    }
}

// DeviceWatchState::awaitChangePast for at most timeoutMs (capped); WatchClosed for a closed
// or unknown handle.
jlong JNICALL awaitDeviceChange(JNIEnv*, jclass, jlong handle, jlong seen, jint timeoutMs) {
    try {
        const std::shared_ptr<DeviceWatchState> state = deviceWatches().find(handle);
        if (!state) {
            return WatchClosed;
        }
        return state->awaitChangePast(seen, std::clamp<jint>(timeoutMs, 0, MaxWaitMs));
    } catch (...) {
        return seen;
    }
}

// The changes the watch kept since the last take, oldest first, as {String[] ids,
// int[] codes}: a code is the SoundDeviceChangeKind (0 unknown, 1 added, 2 removed,
// 3 a new default) plus CaptureChange for a capture device. Null for a closed or
// unknown handle, and when Java ran out of memory (its OutOfMemoryError pending).
jobjectArray JNICALL takeDeviceChanges(JNIEnv* env, jclass, jlong handle) {
    try {
        const std::shared_ptr<DeviceWatchState> state = deviceWatches().find(handle);
        if (!state) {
            return nullptr;
        }
        const std::vector<platform::SoundDeviceEvent> changes = state->takeChanges();
        const auto count = static_cast<jsize>(changes.size());
        const jclass stringClass = env->FindClass("java/lang/String");
        const jclass objectClass = env->FindClass("java/lang/Object");
        const jobjectArray ids = stringClass ? env->NewObjectArray(count, stringClass, nullptr) : nullptr;
        const jintArray codes = ids ? env->NewIntArray(count) : nullptr;
        const jobjectArray result = codes && objectClass ? env->NewObjectArray(2, objectClass, nullptr) : nullptr;
        if (result == nullptr) {
            return nullptr;
        }
        std::vector<jint> values;
        values.reserve(changes.size());
        for (jsize i = 0; i < count; ++i) {
            const platform::SoundDeviceEvent& change = changes[static_cast<std::size_t>(i)];
            const jstring id = newJavaString(env, change.id);
            if (id == nullptr) {
                return nullptr;
            }
            env->SetObjectArrayElement(ids, i, id);
            env->DeleteLocalRef(id);
            values.push_back(static_cast<jint>(change.kind) | (change.capture ? CaptureChange : 0));
        }
        env->SetIntArrayRegion(codes, 0, count, values.data());
        env->SetObjectArrayElement(result, 0, ids);
        env->SetObjectArrayElement(result, 1, codes);
        return result;
    } catch (...) {
        return nullptr;
    }
}

// Ends the watch: its waiter returns WatchClosed at once and it counts no more
// changes; the last watch to end ends the shared one (its destruction waits for its
// thread, bounded).
void JNICALL unwatchDevices(JNIEnv*, jclass, jlong handle) {
    try {
        const std::shared_ptr<DeviceWatchState> state = deviceWatches().remove(handle);
        if (!state) {
            return;
        }
        state->close();
        SharedDeviceWatch::instance().unsubscribe(state);
    } catch (...) {
        // Only the registry's lock can fail here.
    }
}

}  // namespace nativeaudio::jni
