#pragma once
// The one way the native methods throw a Java exception.

#include <jni.h>

#include <string_view>

namespace nativeaudio::jni {

// Throws IllegalStateException(message), the message decoded from UTF-8 (JNI's
// ThrowNew expects modified UTF-8, so the string is built from UTF-16 instead). When
// the JVM fails along the way, its own exception is pending instead.
void throwIllegalState(JNIEnv* env, std::string_view message) noexcept;

}  // namespace nativeaudio::jni
