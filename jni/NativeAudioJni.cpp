// The native methods of the Java class NativeAudio. Each translates its arguments,
// calls one operation of the current AudioController and hands the result back.
//
// Every method but GetVersion, NewJavaClass16k and DeleteJavaClass16k returns false
// (or 0) and does nothing when no controller exists; the four starts also return
// false while an operation of the package nativeaudio runs. Arrays that are null or shorter
// than what a method reads or writes are refused before anything is taken from the
// controller, so no report is lost. No C++ exception leaves a method; the one Java
// exception thrown is NewJavaClass16k's when the system has no mixer.
#include <jni.h>

#include <algorithm>
#include <array>
#include <cstring>
#include <mutex>
#include <span>
#include <string>

#include "NativeAudio.h"
#include "control/AudioController.h"
#include "jni/ControllerCalls.h"
#include "jni/ControllerSlot.h"
#include "jni/JavaArrays.h"
#include "jni/JavaExceptions.h"
#include "jni/JniConstants.h"
#include "jni/NativeMethods.h"
#include "platform/SystemText.h"
#include "queues/AudioConstants.h"
#include "queues/ErrorText.h"

namespace {

using nativeaudio::AudioController;
using nativeaudio::jni::Controllers;
using nativeaudio::jni::ErrorTextBytes;
using nativeaudio::jni::hasElements;
using nativeaudio::jni::toJava;

constexpr std::size_t MaxErrorTextLength = nativeaudio::MaxErrorTextLength;

Controllers& controllers() {
    return nativeaudio::jni::controllerSlot();
}

// Runs call(controller) on the current controller; `none` when there is none.
template <typename Result, typename Call>
Result withController(Result none, Call call) noexcept {
    try {
        const auto controller = controllers().use();
        return controller ? call(*controller) : none;
    } catch (...) {
        return none;
    }
}

// A start of NativeAudio: refused while an operation of the package runs, which
// keeps the two from running at once (see ControllerSlot.h).
template <typename Start>
jboolean guardedStart(Start start) noexcept {
    try {
        std::lock_guard lock(nativeaudio::jni::startGuard());
        if (!nativeaudio::jni::packageControllers().empty()) {
            return toJava(false);
        }
        return toJava(withController(false, start));
    } catch (...) {
        return toJava(false);
    }
}

jboolean takeTime(JNIEnv* env, jdoubleArray time, nativeaudio::jni::TakeTime take) {
    return toJava(withController(
        false, [&](AudioController& controller) { return nativeaudio::jni::takeTime(env, controller, time, take); }));
}

// Hands the next error text to Java: zero-terminated, in the system's code
// page (NativeAudio's callers decode the bytes with the platform's charset;
// the package takes its texts in UTF-8 through a native of its own). The text
// is cut to 256 bytes after its conversion, between two characters, so that a
// code page with fewer bytes a character than UTF-8 keeps as many as fit. The
// rest of the array is left alone.
bool takeErrorText(JNIEnv* env, jbyteArray text) {
    if (!hasElements(env, text, ErrorTextBytes)) {
        return false;
    }
    return withController(false, [&](AudioController& controller) {
        std::array<char, nativeaudio::ErrorTextStorageBytes> buffer{};
        if (!controller.takeError(std::span<char>(buffer))) {
            return false;
        }
        const std::string_view utf8(buffer.data(), ::strnlen(buffer.data(), buffer.size() - 1));
        std::array<char, nativeaudio::ErrorTextSize> handed{};
        std::size_t length = 0;
        try {
            const std::string converted = nativeaudio::platform::systemCodePageText(utf8, MaxErrorTextLength);
            length = std::min(converted.size(), MaxErrorTextLength);
            std::copy_n(converted.begin(), length, handed.begin());
        } catch (...) {
            // Out of memory: the UTF-8 bytes are better than no text.
            const std::string_view kept = nativeaudio::cutAtCharacterBoundary(utf8, MaxErrorTextLength);
            length = kept.size();
            std::copy_n(kept.begin(), length, handed.begin());
        }
        env->SetByteArrayRegion(text, 0, static_cast<jsize>(length + 1), reinterpret_cast<const jbyte*>(handed.data()));
        return true;
    });
}

}  // namespace

nativeaudio::jni::Controllers& nativeaudio::jni::controllerSlot() {
    static Controllers* const slot = new Controllers();
    return *slot;
}

nativeaudio::jni::PackageControllers& nativeaudio::jni::packageControllers() {
    static PackageControllers* const controllers = new PackageControllers();
    return *controllers;
}

std::mutex& nativeaudio::jni::startGuard() {
    static std::mutex* const guard = new std::mutex();
    return *guard;
}

extern "C" {

JNIEXPORT jint JNICALL Java_NativeAudio_GetVersion(JNIEnv*, jclass) {
    return nativeaudio::jni::LibraryVersion;
}

JNIEXPORT jboolean JNICALL Java_NativeAudio_NewJavaClass16k(JNIEnv* env, jclass) {
    std::string error;
    bool created = false;
    try {
        controllers().replace([&] {
            auto controller = AudioController::create(error);
            created = controller != nullptr;
            return controller;
        });
    } catch (...) {
        return toJava(false);
    }
    if (!created && error == nativeaudio::NoMixerText) {
        nativeaudio::jni::throwIllegalState(env, error);
    }
    return toJava(created);
}

JNIEXPORT jboolean JNICALL Java_NativeAudio_DeleteJavaClass16k(JNIEnv*, jclass) {
    try {
        controllers().reset();
    } catch (...) {
        // Only the slot's lock can fail here; the controller stays as it was.
    }
    return toJava(true);
}

JNIEXPORT jboolean JNICALL Java_NativeAudio_RecordFile(JNIEnv* env, jclass, jstring name) {
    return guardedStart(
        [&](AudioController& controller) { return nativeaudio::jni::startRecordFile(env, controller, name); });
}

JNIEXPORT jboolean JNICALL Java_NativeAudio_RecordBuffer(JNIEnv*, jclass) {
    return guardedStart([](AudioController& controller) { return nativeaudio::jni::startRecordBuffer(controller); });
}

JNIEXPORT jboolean JNICALL Java_NativeAudio_PlayFile(JNIEnv* env, jclass, jstring name) {
    return guardedStart(
        [&](AudioController& controller) { return nativeaudio::jni::startPlayFile(env, controller, name); });
}

JNIEXPORT jboolean JNICALL Java_NativeAudio_PlayBuffer(JNIEnv*, jclass) {
    return guardedStart([](AudioController& controller) { return nativeaudio::jni::startPlayBuffer(controller); });
}

JNIEXPORT jboolean JNICALL Java_NativeAudio_Pause(JNIEnv*, jclass) {
    return toJava(withController(false, [](AudioController& controller) { return controller.togglePause(); }));
}

JNIEXPORT jboolean JNICALL Java_NativeAudio_Stop(JNIEnv*, jclass) {
    return toJava(withController(false, [](AudioController& controller) { return controller.stopAll(); }));
}

JNIEXPORT jboolean JNICALL Java_NativeAudio_GetBuffer(JNIEnv* env, jclass, jbyteArray frames) {
    return toJava(withController(
        false, [&](AudioController& controller) { return nativeaudio::jni::popRecordBlock(env, controller, frames); }));
}

JNIEXPORT jboolean JNICALL Java_NativeAudio_ResetBuffer(JNIEnv*, jclass) {
    return toJava(withController(false, [](AudioController& controller) { return controller.resetStream(); }));
}

JNIEXPORT jboolean JNICALL Java_NativeAudio_SetBuffer(JNIEnv* env, jclass, jbyteArray frames, jint length,
                                                      jboolean last) {
    return toJava(withController(false, [&](AudioController& controller) {
        return nativeaudio::jni::pushPlayPiece(env, controller, frames, length, last);
    }));
}

JNIEXPORT jboolean JNICALL Java_NativeAudio_FunIsStopPlaying(JNIEnv* env, jclass, jdoubleArray time) {
    return takeTime(env, time, &AudioController::takePlayStopped);
}

JNIEXPORT jboolean JNICALL Java_NativeAudio_FunGetTimePlaying(JNIEnv* env, jclass, jdoubleArray time) {
    return takeTime(env, time, &AudioController::takePlayTime);
}

JNIEXPORT jboolean JNICALL Java_NativeAudio_FunIsStopRecording(JNIEnv* env, jclass, jdoubleArray time) {
    return takeTime(env, time, &AudioController::takeRecordStopped);
}

JNIEXPORT jboolean JNICALL Java_NativeAudio_FunGetTimeRecording(JNIEnv* env, jclass, jdoubleArray time) {
    return takeTime(env, time, &AudioController::takeRecordTime);
}

JNIEXPORT jboolean JNICALL Java_NativeAudio_FunGetError(JNIEnv* env, jclass, jbyteArray text) {
    return toJava(takeErrorText(env, text));
}

JNIEXPORT jint JNICALL Java_NativeAudio_FunGetMaxSample(JNIEnv*, jclass) {
    return withController(jint{0}, [](AudioController& controller) { return jint{controller.takePeak()}; });
}

JNIEXPORT jboolean JNICALL Java_NativeAudio_FunGetIsBuffering(JNIEnv*, jclass) {
    return toJava(withController(false, [](AudioController& controller) { return controller.isBuffering(); }));
}

}  // extern "C"
