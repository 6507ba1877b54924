#pragma once
// Native methods of the Java class nativeaudio.AudioNatives.
//
// Each recording or playback of the package runs on a controller of its own, which
// Java holds as a handle: one recording and one playback may run at once, beside each
// other, while the class NativeAudio keeps the process's one controller (see
// ControllerSlot.h for how the two keep apart). A call on a handle that was closed, or
// never given, does nothing and returns false or 0. Closing hands the controller over
// to the last call still using it.

#include <jni.h>

namespace nativeaudio::jni {

// A controller for one operation: its handle, -1 while the class NativeAudio runs an
// operation, 0 when it could not be made. Throws IllegalStateException when the
// system has no mixer.
jlong JNICALL openController(JNIEnv* env, jclass type);
// Stops the operation and frees its controller, or leaves that to the last call still using it.
void JNICALL closeController(JNIEnv* env, jclass type, jlong handle);
// The starts; `device` is a device's identifier, or null for the default one.
jboolean JNICALL recordFile(JNIEnv* env, jclass type, jlong handle, jstring name, jstring device);
jboolean JNICALL playFile(JNIEnv* env, jclass type, jlong handle, jstring name, jstring device);
jboolean JNICALL recordBuffer(JNIEnv* env, jclass type, jlong handle, jstring device);
jboolean JNICALL playBuffer(JNIEnv* env, jclass type, jlong handle, jstring device);
// AudioController::setPaused(true) and (false), and stopAll.
jboolean JNICALL pause(JNIEnv* env, jclass type, jlong handle);
jboolean JNICALL resume(JNIEnv* env, jclass type, jlong handle);
jboolean JNICALL stop(JNIEnv* env, jclass type, jlong handle);
// Ends the polling thread's current or next awaitReportOn at once.
void JNICALL wake(JNIEnv* env, jclass type, jlong handle);
// One wait of the polling thread: see OperationReport.h.
jboolean JNICALL awaitReportOn(JNIEnv* env, jclass type, jlong handle, jint timeoutMs, jint flags, jbyteArray piece,
                               jint pieceLength, jlongArray fields, jbyteArray blocks, jshortArray pcm,
                               jbyteArray text);
// The SpeechException.Reason ordinal of a sound layer's result.
jint JNICALL soundFailureOrdinal(JNIEnv* env, jclass type, jint code);
// Recordings started afterwards also hand their samples to the reports.
jboolean JNICALL tapPcm(JNIEnv* env, jclass type, jlong handle);
// The playback's volume, a linear factor from 0 to 1.
jboolean JNICALL setVolume(JNIEnv* env, jclass type, jlong handle, jfloat linear);

}  // namespace nativeaudio::jni
