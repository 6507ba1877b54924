/*
 * Each check answers, before any element is read or written, whether a Java array exists and is
 * long enough for the span a native method will touch.
 */
#include "jni/JavaArrays.h"

#include <cstdint>

#include "jni/JniConstants.h"

namespace nativeaudio::jni {

bool hasElements(JNIEnv* env, jarray array, jsize needed) noexcept {
    return array != nullptr && env->GetArrayLength(array) >= needed;
}

bool holdsRange(JNIEnv* env, jarray array, jint offset, jint count, jint unit) noexcept {
    if (array == nullptr || offset < 0 || count < 0 || unit < 0) {
        return false;
    }
    const jsize length = env->GetArrayLength(array);
    // An offset equal to the length passes, so an empty range at the very end is allowed.
    if (offset > length) {
        return false;
    }
    // The product is taken in 64 bits so a large count times unit cannot overflow; count 3 with
    // unit 960 needs 2880 elements past offset.
    return static_cast<std::int64_t>(count) * unit <= static_cast<std::int64_t>(length - offset);
}

bool isPlayablePiece(JNIEnv* env, jbyteArray frames, jint length) noexcept {
    return length >= 0 && length <= MaxPieceBytes && hasElements(env, frames, length);
}

}  // namespace nativeaudio::jni
