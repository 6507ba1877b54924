/*
 * Builds a Java IllegalStateException from a UTF-8 message and throws it, returning quietly at
 * whichever step the JVM gives back null.
 */
#include "jni/JavaExceptions.h"

#include "jni/JavaStrings.h"
#include "jni/JniConstants.h"

namespace nativeaudio::jni {

void throwIllegalState(JNIEnv* env, std::string_view message) noexcept {
    try {
        const jclass type = env->FindClass(IllegalStateExceptionClass);
        // A class that cannot be found leaves the JVM's own exception pending; returning keeps
        // that exception rather than replacing it.
        if (type == nullptr) {
            return;
        }
        const jmethodID constructor = env->GetMethodID(type, "<init>", "(Ljava/lang/String;)V");
        // The message string is made only once the constructor was found.
        const jstring text = constructor != nullptr ? newJavaString(env, message) : nullptr;
        if (text == nullptr) {
            return;
        }
        if (const auto exception = static_cast<jthrowable>(env->NewObject(type, constructor, text))) {
            env->Throw(exception);
        }
    } catch (...) {
        // Out of memory for the message: nothing is thrown, the caller's result tells.
    }
}

}  // namespace nativeaudio::jni
