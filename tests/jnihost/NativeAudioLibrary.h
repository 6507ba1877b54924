#pragma once
// The library under test, loaded at run time (dlopen, or LoadLibraryW on Windows), and
// its 19 native methods found by their exported names. On 32-bit Windows the
// standard-call names (_Java_NativeAudio_<Method>@<N>) are looked up first, as a 32-bit
// JVM does, then the plain ones.

#include <jni.h>

#include <filesystem>
#include <memory>
#include <string>

namespace nativeaudio::jnihost {

struct NativeAudioMethods {
    jint(JNICALL* GetVersion)(JNIEnv*, jclass) = nullptr;
    jboolean(JNICALL* NewJavaClass16k)(JNIEnv*, jclass) = nullptr;
    jboolean(JNICALL* DeleteJavaClass16k)(JNIEnv*, jclass) = nullptr;
    jboolean(JNICALL* RecordFile)(JNIEnv*, jclass, jstring) = nullptr;
    jboolean(JNICALL* RecordBuffer)(JNIEnv*, jclass) = nullptr;
    jboolean(JNICALL* PlayFile)(JNIEnv*, jclass, jstring) = nullptr;
    jboolean(JNICALL* PlayBuffer)(JNIEnv*, jclass) = nullptr;
    jboolean(JNICALL* Pause)(JNIEnv*, jclass) = nullptr;
    jboolean(JNICALL* Stop)(JNIEnv*, jclass) = nullptr;
    jboolean(JNICALL* GetBuffer)(JNIEnv*, jclass, jbyteArray) = nullptr;
    jboolean(JNICALL* ResetBuffer)(JNIEnv*, jclass) = nullptr;
    jboolean(JNICALL* SetBuffer)(JNIEnv*, jclass, jbyteArray, jint, jboolean) = nullptr;
    jboolean(JNICALL* FunIsStopPlaying)(JNIEnv*, jclass, jdoubleArray) = nullptr;
    jboolean(JNICALL* FunGetTimePlaying)(JNIEnv*, jclass, jdoubleArray) = nullptr;
    jboolean(JNICALL* FunIsStopRecording)(JNIEnv*, jclass, jdoubleArray) = nullptr;
    jboolean(JNICALL* FunGetTimeRecording)(JNIEnv*, jclass, jdoubleArray) = nullptr;
    jboolean(JNICALL* FunGetError)(JNIEnv*, jclass, jbyteArray) = nullptr;
    jint(JNICALL* FunGetMaxSample)(JNIEnv*, jclass) = nullptr;
    jboolean(JNICALL* FunGetIsBuffering)(JNIEnv*, jclass) = nullptr;
};

class NativeAudioLibrary {
public:
    // The loaded library with every method found, or null with `error` saying what failed.
    static std::unique_ptr<NativeAudioLibrary> load(const std::filesystem::path& file, std::string& error);
    ~NativeAudioLibrary();
    NativeAudioLibrary(const NativeAudioLibrary&) = delete;
    NativeAudioLibrary& operator=(const NativeAudioLibrary&) = delete;

    const NativeAudioMethods& methods() const noexcept { return methods_; }

private:
    NativeAudioLibrary() = default;

    NativeAudioMethods methods_;
};

}  // namespace nativeaudio::jnihost
