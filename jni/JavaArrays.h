#pragma once
// Checks of the Java arrays a native method reads or writes, made before anything is
// taken from a controller or a codec, so that a wrong array loses nothing.

#include <jni.h>

namespace nativeaudio::jni {

// `array` is not null and holds at least `needed` elements.
bool hasElements(JNIEnv* env, jarray array, jsize needed) noexcept;

// `array` is not null and [offset, offset + count * unit) lies inside it.
bool holdsRange(JNIEnv* env, jarray array, jint offset, jint count, jint unit) noexcept;

// frames[0..length-1] is a piece a playback from memory can take: 0 to MaxPieceBytes
// bytes, all inside the array.
bool isPlayablePiece(JNIEnv* env, jbyteArray frames, jint length) noexcept;

}  // namespace nativeaudio::jni
