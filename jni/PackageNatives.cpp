// The native methods of the Java class nativeaudio.AudioNatives (see PackageNatives.h).
#include "jni/PackageNatives.h"

#include <memory>
#include <mutex>
#include <string>

#include "jni/ControllerCalls.h"
#include "jni/ControllerSlot.h"
#include "jni/FailureReason.h"
#include "jni/JavaExceptions.h"
#include "jni/JavaStrings.h"
#include "jni/NativeMethods.h"
#include "jni/OperationReport.h"
#include "queues/AudioConstants.h"

namespace nativeaudio::jni {

namespace {

// What open returns instead of a handle.
constexpr jlong OutOfMemory = 0;
constexpr jlong RefusedForNativeAudio = -1;

// Runs call(controller) on the controller of `handle`; `none` when there is none.
template <typename Result, typename Call>
Result withHandle(jlong handle, Result none, Call call) noexcept {
    return packageControllers().callOn(handle, none, call);
}

template <typename Call>
jboolean onHandle(jlong handle, Call call) noexcept {
    return toJava(withHandle(handle, false, call));
}

// NativeAudio's controller runs or starts an operation.
bool nativeAudioBusy() {
    const auto controller = controllerSlot().use();
    return controller && !controller->isIdle();
}

// Runs start(controller, device) with the chosen device's identifier (null for the default).
template <typename Start>
jboolean startOn(JNIEnv* env, jlong handle, jstring device, Start start) noexcept {
    return onHandle(handle, [&](AudioController& c) {
        const std::string id = utf8Of(env, device);
        return start(c, id.empty() ? nullptr : id.c_str());
    });
}

using StartWithFile = bool (*)(JNIEnv*, AudioController&, jstring, const char*) noexcept;
using StartWithBuffer = bool (*)(AudioController&, const char*) noexcept;

jboolean startFileOn(JNIEnv* env, jlong handle, jstring name, jstring device, StartWithFile start) noexcept {
    return startOn(env, handle, device, [&](AudioController& c, const char* id) { return start(env, c, name, id); });
}

jboolean startBufferOn(JNIEnv* env, jlong handle, jstring device, StartWithBuffer start) noexcept {
    return startOn(env, handle, device, [&](AudioController& c, const char* id) { return start(c, id); });
}

}  // namespace

// A controller for one operation: its handle, RefusedForNativeAudio while the class
// NativeAudio runs an operation, OutOfMemory when it could not be made. Throws
// IllegalStateException("Отсутствуют микшеры!") when the system has no mixer.
jlong JNICALL openController(JNIEnv* env, jclass) {
    std::string error;
    try {
        std::lock_guard lock(startGuard());
        if (nativeAudioBusy()) {
            return RefusedForNativeAudio;
        }
        // The package's recorder keeps what the sound system held after a
        // stall for its polling thread, and takes the blocks left at a stop.
        std::shared_ptr<AudioController> controller = AudioController::create(error, nativeaudio::Backlog::Keep);
        if (controller) {
            return packageControllers().add(std::move(controller));
        }
    } catch (...) {
        return OutOfMemory;
    }
    if (error == nativeaudio::NoMixerText) {
        throwIllegalState(env, error);
    }
    return OutOfMemory;
}

// Stops the operation and frees its controller, or leaves that to the last call
// still using it.
void JNICALL closeController(JNIEnv*, jclass, jlong handle) {
    try {
        std::shared_ptr<AudioController> controller = packageControllers().remove(handle);
        if (controller) {
            controller->stopAll();
        }
    } catch (...) {
        // Only the registry's lock can fail here.
    }
}

jboolean JNICALL recordFile(JNIEnv* env, jclass, jlong handle, jstring name, jstring device) {
    return startFileOn(env, handle, name, device, &startRecordFile);
}

jboolean JNICALL playFile(JNIEnv* env, jclass, jlong handle, jstring name, jstring device) {
    return startFileOn(env, handle, name, device, &startPlayFile);
}

jboolean JNICALL recordBuffer(JNIEnv* env, jclass, jlong handle, jstring device) {
    return startBufferOn(env, handle, device, &startRecordBufferAtOnce);
}

jboolean JNICALL playBuffer(JNIEnv* env, jclass, jlong handle, jstring device) {
    return startBufferOn(env, handle, device, &startPlayBuffer);
}

jboolean JNICALL pause(JNIEnv*, jclass, jlong handle) {
    return onHandle(handle, [](AudioController& c) { return c.setPaused(true); });
}

jboolean JNICALL resume(JNIEnv*, jclass, jlong handle) {
    return onHandle(handle, [](AudioController& c) { return c.setPaused(false); });
}

jboolean JNICALL stop(JNIEnv*, jclass, jlong handle) {
    return onHandle(handle, [](AudioController& c) { return c.stopAll(); });
}

void JNICALL wake(JNIEnv*, jclass, jlong handle) {
    withHandle(handle, false, [](AudioController& c) {
        c.wakeReportWaiter();
        return true;
    });
}

jboolean JNICALL awaitReportOn(JNIEnv* env, jclass, jlong handle, jint timeoutMs, jint flags, jbyteArray piece,
                               jint pieceLength, jlongArray fields, jbyteArray blocks, jshortArray pcm,
                               jbyteArray text) {
    return onHandle(handle, [&](AudioController& c) {
        return awaitOperationReport(env, c, timeoutMs, flags, piece, pieceLength, fields, blocks, pcm, text);
    });
}

jint JNICALL soundFailureOrdinal(JNIEnv*, jclass, jint code) {
    return static_cast<jint>(soundFailureReason(static_cast<platform::SoundResult>(code)));
}

jboolean JNICALL tapPcm(JNIEnv*, jclass, jlong handle) {
    return onHandle(handle, [](AudioController& c) { return c.tapRecordedPcm(); });
}

jboolean JNICALL setVolume(JNIEnv*, jclass, jlong handle, jfloat linear) {
    return onHandle(handle, [linear](AudioController& c) {
        c.setPlaybackVolume(linear);
        return true;
    });
}

}  // namespace nativeaudio::jni
