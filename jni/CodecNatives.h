#pragma once
// Native methods of the Java codec class: one SpeechCodec per Java object, held as a
// jlong handle, encoding and decoding runs of whole frames between Java arrays.

#include <jni.h>

namespace nativeaudio::jni {

// The methods of nativeaudio.CodecNatives, in the form RegisterNatives takes them.
const JNINativeMethod* codecNativeMethods();
jint codecNativeMethodCount();

}  // namespace nativeaudio::jni
