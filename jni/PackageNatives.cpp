// Binds the native methods of the Java package nativeaudio when the library is loaded.
//
// Each recording or playback of the package runs on a controller of its own, which
// Java holds as a handle (nativeaudio.AudioNatives): one recording and one playback
// may run at once, beside each other, while the class NativeAudio keeps the process's
// one controller (see ControllerSlot.h for how the two keep apart). A JVM whose class
// path lacks the package (an older jar) still loads the library for NativeAudio; a
// package that is there but does not match is a build error and fails the load.
//
// A call on a handle that was closed, or never given, does nothing and returns false
// or 0. Closing hands the controller over to the last call still using it.
#include <jni.h>

#include <memory>
#include <mutex>
#include <string>

#include "NativeAudio.h"
#include "jni/CodecNatives.h"
#include "jni/ControllerCalls.h"
#include "jni/ControllerSlot.h"
#include "jni/DeviceNatives.h"
#include "jni/LiveNatives.h"
#include "jni/TextConversion.h"
#include "queues/AudioConstants.h"

namespace {

using nativeaudio::AudioController;
using nativeaudio::jni::PackageControllers;

// What open returns instead of a handle.
constexpr jlong OutOfMemory = 0;
constexpr jlong RefusedForNativeAudio = -1;
constexpr const char* IllegalStateExceptionClass = "java/lang/IllegalStateException";

jboolean toJava(bool value) {
    return static_cast<jboolean>(value ? JNI_TRUE : JNI_FALSE);
}

// Runs call(controller) on the controller of `handle`; `none` when there is none.
template <typename Result, typename Call>
Result withHandle(jlong handle, Result none, Call call) noexcept {
    try {
        const auto controller = nativeaudio::jni::packageControllers().find(handle);
        return controller ? call(*controller) : none;
    } catch (...) {
        return none;
    }
}

template <typename Call>
jboolean onHandle(jlong handle, Call call) noexcept {
    return toJava(withHandle(handle, false, call));
}

// NativeAudio's controller runs or starts an operation.
bool nativeAudioBusy() {
    const auto controller = nativeaudio::jni::controllerSlot().use();
    return controller && !controller->isIdle();
}

// A controller for one operation: its handle, RefusedForNativeAudio while the class
// NativeAudio runs an operation, OutOfMemory when it could not be made. Throws
// IllegalStateException("Отсутствуют микшеры!") when the system has no mixer.
jlong JNICALL open(JNIEnv* env, jclass) {
    std::string error;
    try {
        std::lock_guard lock(nativeaudio::jni::startGuard());
        if (nativeAudioBusy()) {
            return RefusedForNativeAudio;
        }
        // The package's recorder keeps what the sound system held after a
        // stall for its polling thread, and takes the blocks left at a stop.
        std::shared_ptr<AudioController> controller = AudioController::create(error, nativeaudio::Backlog::Keep);
        if (controller) {
            return nativeaudio::jni::packageControllers().add(std::move(controller));
        }
    } catch (...) {
        return OutOfMemory;
    }
    if (error == nativeaudio::NoMixerText) {
        // Modified UTF-8 differs from UTF-8 only for NUL and beyond the BMP, which the text lacks.
        if (const jclass type = env->FindClass(IllegalStateExceptionClass); type != nullptr) {
            env->ThrowNew(type, error.c_str());
        }
    }
    return OutOfMemory;
}

// Stops the operation and frees its controller, or leaves that to the last call
// still using it.
void JNICALL close(JNIEnv*, jclass, jlong handle) {
    try {
        std::shared_ptr<AudioController> controller = nativeaudio::jni::packageControllers().remove(handle);
        if (controller) {
            controller->stopAll();
        }
    } catch (...) {
        // Only the registry's lock can fail here.
    }
}

// A chosen device's identifier in UTF-8, copied at once; empty for null (the default).
std::string deviceId(JNIEnv* env, jstring id) {
    if (id == nullptr) {
        return {};
    }
    const jsize length = env->GetStringLength(id);
    std::u16string characters(static_cast<std::size_t>(length), u'\0');
    env->GetStringRegion(id, 0, length, reinterpret_cast<jchar*>(characters.data()));
    return nativeaudio::jni::utf16ToUtf8(characters);
}

// What the controller takes: null for the default device.
const char* deviceOrDefault(const std::string& id) {
    return id.empty() ? nullptr : id.c_str();
}

jboolean JNICALL recordFile(JNIEnv* env, jclass, jlong handle, jstring name, jstring device) {
    return onHandle(handle, [&](AudioController& c) {
        const std::string id = deviceId(env, device);
        return nativeaudio::jni::startRecordFile(env, c, name, deviceOrDefault(id));
    });
}

jboolean JNICALL recordBuffer(JNIEnv* env, jclass, jlong handle, jstring device) {
    return onHandle(handle, [&](AudioController& c) {
        const std::string id = deviceId(env, device);
        return nativeaudio::jni::startRecordBuffer(c, deviceOrDefault(id));
    });
}

jboolean JNICALL playFile(JNIEnv* env, jclass, jlong handle, jstring name, jstring device) {
    return onHandle(handle, [&](AudioController& c) {
        const std::string id = deviceId(env, device);
        return nativeaudio::jni::startPlayFile(env, c, name, deviceOrDefault(id));
    });
}

jboolean JNICALL playBuffer(JNIEnv* env, jclass, jlong handle, jstring device) {
    return onHandle(handle, [&](AudioController& c) {
        const std::string id = deviceId(env, device);
        return nativeaudio::jni::startPlayBuffer(c, deviceOrDefault(id));
    });
}

jboolean JNICALL pause(JNIEnv*, jclass, jlong handle) {
    return onHandle(handle, [](AudioController& c) { return c.togglePause(); });
}

jboolean JNICALL stop(JNIEnv*, jclass, jlong handle) {
    return onHandle(handle, [](AudioController& c) { return c.stopAll(); });
}

jboolean JNICALL getBuffer(JNIEnv* env, jclass, jlong handle, jbyteArray frames) {
    return onHandle(handle, [&](AudioController& c) { return nativeaudio::jni::popRecordBlock(env, c, frames); });
}

jboolean JNICALL setBuffer(JNIEnv* env, jclass, jlong handle, jbyteArray frames, jint length, jboolean last) {
    return onHandle(handle,
                    [&](AudioController& c) { return nativeaudio::jni::pushPlayPiece(env, c, frames, length, last); });
}

template <nativeaudio::jni::TakeTime Take>
jboolean JNICALL takeTime(JNIEnv* env, jclass, jlong handle, jdoubleArray time) {
    return onHandle(handle, [&](AudioController& c) { return nativeaudio::jni::takeTime(env, c, time, Take); });
}

jint JNICALL takePeak(JNIEnv*, jclass, jlong handle) {
    return withHandle(handle, jint{0}, [](AudioController& c) { return jint{c.takePeak()}; });
}

// As NativeAudio.FunGetError (the record queue's error first), in UTF-8, and the
// error's kind into kind[0] (an ErrorSource) and kind[1] (its code).
jboolean JNICALL takeErrorKind(JNIEnv* env, jclass, jlong handle, jbyteArray text, jintArray kind) {
    return onHandle(handle,
                    [&](AudioController& c) { return nativeaudio::jni::takeErrorWithKind(env, c, text, kind); });
}

jint JNICALL droppedBlocks(JNIEnv*, jclass, jlong handle) {
    return withHandle(handle, jint{0}, [](AudioController& c) { return static_cast<jint>(c.droppedRecordBlocks()); });
}

jboolean JNICALL tapPcm(JNIEnv*, jclass, jlong handle) {
    return onHandle(handle, [](AudioController& c) { return c.tapRecordedPcm(); });
}

jboolean JNICALL takePcm(JNIEnv* env, jclass, jlong handle, jshortArray samples) {
    return onHandle(handle, [&](AudioController& c) { return nativeaudio::jni::takeRecordedPcm(env, c, samples); });
}

jint JNICALL droppedPcmBlocks(JNIEnv*, jclass, jlong handle) {
    return withHandle(handle, jint{0}, [](AudioController& c) { return static_cast<jint>(c.droppedPcmBlocks()); });
}

jboolean JNICALL setVolume(JNIEnv*, jclass, jlong handle, jfloat linear) {
    return onHandle(handle, [linear](AudioController& c) {
        c.setPlaybackVolume(linear);
        return true;
    });
}

constexpr const char* AudioClass = "nativeaudio/AudioNatives";
constexpr const char* CodecClass = "nativeaudio/CodecNatives";
constexpr const char* DeviceClass = "nativeaudio/DeviceNatives";
constexpr const char* LiveClass = "nativeaudio/LiveNatives";

char* text(const char* literal) {
    return const_cast<char*>(literal);
}

template <typename Function>
void* address(Function* function) {
    return reinterpret_cast<void*>(function);
}

const JNINativeMethod AudioMethods[] = {
    {text("version"), text("()I"), address(&Java_NativeAudio_GetVersion)},
    {text("open"), text("()J"), address(&open)},
    {text("close"), text("(J)V"), address(&close)},
    {text("recordFile"), text("(JLjava/lang/String;Ljava/lang/String;)Z"), address(&recordFile)},
    {text("recordBuffer"), text("(JLjava/lang/String;)Z"), address(&recordBuffer)},
    {text("playFile"), text("(JLjava/lang/String;Ljava/lang/String;)Z"), address(&playFile)},
    {text("playBuffer"), text("(JLjava/lang/String;)Z"), address(&playBuffer)},
    {text("pause"), text("(J)Z"), address(&pause)},
    {text("stop"), text("(J)Z"), address(&stop)},
    {text("getBuffer"), text("(J[B)Z"), address(&getBuffer)},
    {text("setBuffer"), text("(J[BIZ)Z"), address(&setBuffer)},
    {text("takePlayStopped"), text("(J[D)Z"), address(&takeTime<&AudioController::takePlayStopped>)},
    {text("takePlayTime"), text("(J[D)Z"), address(&takeTime<&AudioController::takePlayTime>)},
    {text("takeRecordStopped"), text("(J[D)Z"), address(&takeTime<&AudioController::takeRecordStopped>)},
    {text("takeRecordTime"), text("(J[D)Z"), address(&takeTime<&AudioController::takeRecordTime>)},
    {text("takePeak"), text("(J)I"), address(&takePeak)},
    {text("takeErrorKind"), text("(J[B[I)Z"), address(&takeErrorKind)},
    {text("droppedBlocks"), text("(J)I"), address(&droppedBlocks)},
    {text("tapPcm"), text("(J)Z"), address(&tapPcm)},
    {text("takePcm"), text("(J[S)Z"), address(&takePcm)},
    {text("droppedPcmBlocks"), text("(J)I"), address(&droppedPcmBlocks)},
    {text("setVolume"), text("(JF)Z"), address(&setVolume)},
};

enum class Binding { Bound, ClassMissing, Failed };

Binding bind(JNIEnv* env, const char* className, const JNINativeMethod* methods, jint count) {
    const jclass type = env->FindClass(className);
    if (type == nullptr) {
        env->ExceptionClear();
        return Binding::ClassMissing;
    }
    const bool bound = env->RegisterNatives(type, methods, count) == JNI_OK;
    env->DeleteLocalRef(type);
    return bound ? Binding::Bound : Binding::Failed;
}

}  // namespace

extern "C" JNIEXPORT jint JNICALL JNI_OnLoad(JavaVM* vm, void*) {
    JNIEnv* env = nullptr;
    if (vm->GetEnv(reinterpret_cast<void**>(&env), JNI_VERSION_1_8) != JNI_OK) {
        return JNI_ERR;
    }
    const auto audioCount = static_cast<jint>(sizeof(AudioMethods) / sizeof(AudioMethods[0]));
    if (bind(env, AudioClass, AudioMethods, audioCount) == Binding::Failed ||
        bind(env, CodecClass, nativeaudio::jni::codecNativeMethods(), nativeaudio::jni::codecNativeMethodCount()) ==
            Binding::Failed ||
        bind(env, DeviceClass, nativeaudio::jni::deviceNativeMethods(), nativeaudio::jni::deviceNativeMethodCount()) ==
            Binding::Failed ||
        bind(env, LiveClass, nativeaudio::jni::liveNativeMethods(), nativeaudio::jni::liveNativeMethodCount()) ==
            Binding::Failed) {
        return JNI_ERR;
    }
    return JNI_VERSION_1_8;
}
