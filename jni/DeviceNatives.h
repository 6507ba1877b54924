#pragma once
// Native methods of the Java class nativeaudio.DeviceNatives: the sound system's
// capture and playback devices as Java arrays, and device watches that a Java
// thread waits on (no Java code ever runs on a thread of the sound system).

#include <jni.h>

namespace nativeaudio::jni {

// The capture (true) or playback devices as {String[] ids, String[] names, int[]
// numbers: flags (1 default, 2 monitor), sample rate, channels per device}; null with
// the sound error in error[0] when they cannot be listed.
jobjectArray JNICALL listDevices(JNIEnv* env, jclass type, jboolean capture, jintArray error);
// A handle of a new watch (> 0), or minus the sound error.
jlong JNICALL watchDevices(JNIEnv* env, jclass type);
// Waits at most timeoutMs for a change past `seen` (see DeviceWatchState).
jlong JNICALL awaitDeviceChange(JNIEnv* env, jclass type, jlong handle, jlong seen, jint timeoutMs);
void JNICALL unwatchDevices(JNIEnv* env, jclass type, jlong handle);
// The changes of the watch that came since the last call, in order, as {String[] ids,
// int[] codes}, or null for an unknown handle.
jobjectArray JNICALL takeDeviceChanges(JNIEnv* env, jclass type, jlong handle);

}  // namespace nativeaudio::jni
