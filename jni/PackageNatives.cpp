// Binds the native methods of the Java package nativeaudio when the library is loaded.
//
// The package's audio methods are the very functions exported for the class
// NativeAudio, registered under Java names of their own, so both classes drive one
// controller. A JVM whose class path lacks the package (an older jar) still loads the
// library for NativeAudio; a package that is there but does not match is a build
// error and fails the load.
//
// Two natives are the package's own: the error text together with its kind, and the
// count of recorded blocks dropped for a full queue.
#include <jni.h>

#include <array>
#include <cstring>

#include "NativeAudio.h"
#include "jni/CodecNatives.h"
#include "jni/ControllerSlot.h"
#include "queues/AudioConstants.h"
#include "queues/ErrorKind.h"

namespace {

using nativeaudio::AudioController;
using nativeaudio::ErrorKind;

constexpr auto ErrorTextBytes = static_cast<jsize>(nativeaudio::ErrorTextSize);
// The kind array: the source, then the source's code.
constexpr jsize KindElements = 2;

// Runs call(controller) on the current controller; `none` when there is none.
template <typename Result, typename Call>
Result withController(Result none, Call call) noexcept {
    try {
        const auto controller = nativeaudio::jni::controllerSlot().use();
        return controller ? call(*controller) : none;
    } catch (...) {
        return none;
    }
}

// As NativeAudio.FunGetError (the record queue's error first), and the error's kind
// into kind[0] (an ErrorSource) and kind[1] (its code).
jboolean JNICALL takeErrorKind(JNIEnv* env, jclass, jbyteArray text, jintArray kind) {
    if (text == nullptr || kind == nullptr || env->GetArrayLength(text) < ErrorTextBytes ||
        env->GetArrayLength(kind) < KindElements) {
        return JNI_FALSE;
    }
    const bool taken = withController(false, [&](AudioController& controller) {
        std::array<char, nativeaudio::ErrorTextSize> buffer{};
        ErrorKind found;
        if (!controller.takeError(buffer.data(), found)) {
            return false;
        }
        const auto length = static_cast<jsize>(::strnlen(buffer.data(), buffer.size() - 1) + 1);
        env->SetByteArrayRegion(text, 0, length, reinterpret_cast<const jbyte*>(buffer.data()));
        const std::array<jint, KindElements> numbers = {static_cast<jint>(found.source),
                                                        static_cast<jint>(found.code)};
        env->SetIntArrayRegion(kind, 0, KindElements, numbers.data());
        return true;
    });
    return taken ? JNI_TRUE : JNI_FALSE;
}

jint JNICALL droppedBlocks(JNIEnv*, jclass) {
    return withController(jint{0}, [](AudioController& controller) {
        return static_cast<jint>(controller.droppedRecordBlocks());
    });
}

constexpr const char* AudioClass = "nativeaudio/AudioNatives";
constexpr const char* CodecClass = "nativeaudio/CodecNatives";

char* text(const char* literal) { return const_cast<char*>(literal); }

template <typename Function>
void* address(Function* function) {
    return reinterpret_cast<void*>(function);
}

const JNINativeMethod AudioMethods[] = {
    {text("version"), text("()I"), address(&Java_NativeAudio_GetVersion)},
    {text("createController"), text("()Z"), address(&Java_NativeAudio_NewJavaClass16k)},
    {text("deleteController"), text("()Z"), address(&Java_NativeAudio_DeleteJavaClass16k)},
    {text("recordFile"), text("(Ljava/lang/String;)Z"), address(&Java_NativeAudio_RecordFile)},
    {text("recordBuffer"), text("()Z"), address(&Java_NativeAudio_RecordBuffer)},
    {text("playFile"), text("(Ljava/lang/String;)Z"), address(&Java_NativeAudio_PlayFile)},
    {text("playBuffer"), text("()Z"), address(&Java_NativeAudio_PlayBuffer)},
    {text("pause"), text("()Z"), address(&Java_NativeAudio_Pause)},
    {text("stop"), text("()Z"), address(&Java_NativeAudio_Stop)},
    {text("getBuffer"), text("([B)Z"), address(&Java_NativeAudio_GetBuffer)},
    {text("resetBuffer"), text("()Z"), address(&Java_NativeAudio_ResetBuffer)},
    {text("setBuffer"), text("([BIZ)Z"), address(&Java_NativeAudio_SetBuffer)},
    {text("takePlayStopped"), text("([D)Z"), address(&Java_NativeAudio_FunIsStopPlaying)},
    {text("takePlayTime"), text("([D)Z"), address(&Java_NativeAudio_FunGetTimePlaying)},
    {text("takeRecordStopped"), text("([D)Z"), address(&Java_NativeAudio_FunIsStopRecording)},
    {text("takeRecordTime"), text("([D)Z"), address(&Java_NativeAudio_FunGetTimeRecording)},
    {text("takePeak"), text("()I"), address(&Java_NativeAudio_FunGetMaxSample)},
    {text("isBuffering"), text("()Z"), address(&Java_NativeAudio_FunGetIsBuffering)},
    {text("takeErrorKind"), text("([B[I)Z"), address(&takeErrorKind)},
    {text("droppedBlocks"), text("()I"), address(&droppedBlocks)},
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
            Binding::Failed) {
        return JNI_ERR;
    }
    return JNI_VERSION_1_8;
}
