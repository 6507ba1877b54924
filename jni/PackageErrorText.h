#pragma once
// The package's own path to the error text: the same once-only text as
// NativeAudio.FunGetError, always as UTF-8 bytes (FunGetError gives the
// system's code page, which on Windows cannot hold every character).

#include <jni.h>

namespace nativeaudio::jni {

jboolean takeUnicodeError(JNIEnv* env, jclass type, jbyteArray text);

}  // namespace nativeaudio::jni
