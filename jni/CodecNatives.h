#pragma once
// Native methods of the Java class nativeaudio.CodecNatives: one SpeechCodec per Java
// object, held under a handle, encoding and decoding runs of whole frames between Java
// arrays. Offsets and counts are checked against the arrays: a wrong call is refused
// (false) and never reads or writes outside an array.

#include <jni.h>

namespace nativeaudio::jni {

// A new codec's handle; 0 when memory ran out.
jlong JNICALL createCodec(JNIEnv* env, jclass type);
// Frees the codec once no call uses it any more.
void JNICALL destroyCodec(JNIEnv* env, jclass type, jlong handle);
jboolean JNICALL encodeFrames(JNIEnv* env, jclass type, jlong handle, jshortArray pcm, jint pcmOffset, jint frames,
                              jbyteArray out, jint outOffset);
jboolean JNICALL decodeFrames(JNIEnv* env, jclass type, jlong handle, jbyteArray in, jint inOffset, jint frames,
                              jshortArray pcm, jint pcmOffset);
// One frame made up for a lost one, into pcm[pcmOffset..].
jboolean JNICALL concealFrame(JNIEnv* env, jclass type, jlong handle, jshortArray pcm, jint pcmOffset);
void JNICALL resetDecoder(JNIEnv* env, jclass type, jlong handle);

}  // namespace nativeaudio::jni
