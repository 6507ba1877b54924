#pragma once
// Native methods of the Java class nativeaudio.DeviceNatives: the sound system's
// capture and playback devices as Java arrays, and device watches that a Java
// thread waits on (no Java code ever runs on a thread of the sound system).

#include <jni.h>

namespace nativeaudio::jni {

// The methods of nativeaudio.DeviceNatives, in the form RegisterNatives takes them.
const JNINativeMethod* deviceNativeMethods();
jint deviceNativeMethodCount();

}  // namespace nativeaudio::jni
