#pragma once
// The entries of the table of native methods that JNI_OnLoad binds, and the
// conversion every native method makes on its way back to Java.

#include <jni.h>

namespace nativeaudio::jni {

// One entry of a table. JNINativeMethod takes non-const char pointers in older headers.
template <typename Function>
JNINativeMethod nativeMethod(const char* name, const char* signature, Function* function) noexcept {
    return {const_cast<char*>(name), const_cast<char*>(signature), reinterpret_cast<void*>(function)};
}

inline jboolean toJava(bool value) noexcept {
    return static_cast<jboolean>(value ? JNI_TRUE : JNI_FALSE);
}

}  // namespace nativeaudio::jni
