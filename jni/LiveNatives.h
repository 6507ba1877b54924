#pragma once
// Native methods of the Java live player: a jitter buffer that frames from the network are
// put into from any thread, and the playback engine that plays it, held as a handle.

#include <jni.h>

namespace nativeaudio::jni {

// The methods of nativeaudio.LiveNatives, in the form RegisterNatives takes them.
const JNINativeMethod* liveNativeMethods();
jint liveNativeMethodCount();

}  // namespace nativeaudio::jni
