// Binds the native methods of the Java package nativeaudio when the library is loaded:
// one table of every class's methods. A JVM whose class path lacks the package (an
// older jar) still loads the library for NativeAudio, whose methods are exported by
// name; a package that is there but does not match is a build error and fails the load.
#include <jni.h>

#include <string>
#include <string_view>
#include <vector>

#include "NativeAudio.h"
#include "jni/CodecNatives.h"
#include "jni/DeviceNatives.h"
#include "jni/LiveNatives.h"
#include "jni/SoundSystemProperty.h"
#include "jni/NativeMethods.h"
#include "jni/PackageNatives.h"

namespace {

namespace jni = nativeaudio::jni;
using jni::nativeMethod;

struct ClassMethod {
    std::string_view className;
    JNINativeMethod method;
};

constexpr std::string_view AudioClass = "nativeaudio/AudioNatives";
constexpr std::string_view CodecClass = "nativeaudio/CodecNatives";
constexpr std::string_view DeviceClass = "nativeaudio/DeviceNatives";
constexpr std::string_view LiveClass = "nativeaudio/LiveNatives";

// Every bound method, the methods of one class next to each other.
const ClassMethod Methods[] = {
    {AudioClass, nativeMethod("version", "()I", &Java_NativeAudio_GetVersion)},
    {AudioClass, nativeMethod("open", "()J", &jni::openController)},
    {AudioClass, nativeMethod("close", "(J)V", &jni::closeController)},
    {AudioClass, nativeMethod("recordFile", "(JLjava/lang/String;Ljava/lang/String;)Z", &jni::recordFile)},
    {AudioClass, nativeMethod("recordBuffer", "(JLjava/lang/String;)Z", &jni::recordBuffer)},
    {AudioClass, nativeMethod("playFile", "(JLjava/lang/String;Ljava/lang/String;)Z", &jni::playFile)},
    {AudioClass, nativeMethod("playBuffer", "(JLjava/lang/String;)Z", &jni::playBuffer)},
    {AudioClass, nativeMethod("pause", "(J)Z", &jni::pause)},
    {AudioClass, nativeMethod("resume", "(J)Z", &jni::resume)},
    {AudioClass, nativeMethod("stop", "(J)Z", &jni::stop)},
    {AudioClass, nativeMethod("wake", "(J)V", &jni::wake)},
    {AudioClass, nativeMethod("awaitReport", "(JII[BI[J[B[S[B)Z", &jni::awaitReportOn)},
    {AudioClass, nativeMethod("soundFailureReason", "(I)I", &jni::soundFailureOrdinal)},
    {AudioClass, nativeMethod("tapPcm", "(J)Z", &jni::tapPcm)},
    {AudioClass, nativeMethod("setVolume", "(JF)Z", &jni::setVolume)},
    {CodecClass, nativeMethod("create", "()J", &jni::createCodec)},
    {CodecClass, nativeMethod("destroy", "(J)V", &jni::destroyCodec)},
    {CodecClass, nativeMethod("encodeFrames", "(J[SII[BI)Z", &jni::encodeFrames)},
    {CodecClass, nativeMethod("decodeFrames", "(J[BII[SI)Z", &jni::decodeFrames)},
    {CodecClass, nativeMethod("concealFrame", "(J[SI)Z", &jni::concealFrame)},
    {CodecClass, nativeMethod("resetDecoder", "(J)V", &jni::resetDecoder)},
    {DeviceClass, nativeMethod("listDevices", "(Z[I)[Ljava/lang/Object;", &jni::listDevices)},
    {DeviceClass, nativeMethod("watchDevices", "()J", &jni::watchDevices)},
    {DeviceClass, nativeMethod("awaitDeviceChange", "(JJI)J", &jni::awaitDeviceChange)},
    {DeviceClass, nativeMethod("unwatchDevices", "(J)V", &jni::unwatchDevices)},
    {DeviceClass, nativeMethod("takeDeviceChanges", "(J)[Ljava/lang/Object;", &jni::takeDeviceChanges)},
};

// Registers `methods` with their class: false when the class is there and they do not
// match it. A class that is not there (an older jar) is no failure.
bool bindClass(JNIEnv* env, std::string_view className, const std::vector<JNINativeMethod>& methods) {
    const jclass type = env->FindClass(std::string(className).c_str());
    if (type == nullptr) {
        env->ExceptionClear();
        return true;
    }
    const bool bound = env->RegisterNatives(type, methods.data(), static_cast<jint>(methods.size())) == JNI_OK;
    env->DeleteLocalRef(type);
    return bound;
}

bool bindAll(JNIEnv* env) {
    std::vector<JNINativeMethod> methods;
    for (std::size_t i = 0; i < std::size(Methods); ++i) {
        methods.push_back(Methods[i].method);
        const bool classEnds = i + 1 == std::size(Methods) || Methods[i + 1].className != Methods[i].className;
        if (classEnds) {
            if (!bindClass(env, Methods[i].className, methods)) {
                return false;
            }
            methods.clear();
        }
    }
    // The live player's methods come as one list of their own.
    const JNINativeMethod* live = jni::liveNativeMethods();
    return bindClass(env, LiveClass, std::vector<JNINativeMethod>(live, live + jni::liveNativeMethodCount()));
}

}  // namespace

extern "C" JNIEXPORT jint JNICALL JNI_OnLoad(JavaVM* vm, void*) {
    JNIEnv* env = nullptr;
    if (vm->GetEnv(reinterpret_cast<void**>(&env), JNI_VERSION_1_8) != JNI_OK) {
        return JNI_ERR;
    }
    jni::applySoundSystemProperty(env);
    try {
        return bindAll(env) ? JNI_VERSION_1_8 : JNI_ERR;
    } catch (...) {
        return JNI_ERR;  // out of memory for the lists
    }
}
