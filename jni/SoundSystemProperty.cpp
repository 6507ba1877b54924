#include "jni/SoundSystemProperty.h"

#include "platform/SoundSystemChoice.h"

namespace nativeaudio::jni {

void applySoundSystemProperty(JNIEnv* env) noexcept {
    const jclass system = env->FindClass("java/lang/System");
    if (system == nullptr) {
        env->ExceptionClear();
        return;
    }
    const jmethodID getProperty =
        env->GetStaticMethodID(system, "getProperty", "(Ljava/lang/String;)Ljava/lang/String;");
    const jstring key = getProperty != nullptr ? env->NewStringUTF(SoundSystemProperty) : nullptr;
    const auto value =
        key != nullptr ? static_cast<jstring>(env->CallStaticObjectMethod(system, getProperty, key)) : nullptr;
    if (env->ExceptionCheck()) {
        // A security manager that refuses the property, or no memory: the default.
        env->ExceptionClear();
    } else if (value != nullptr) {
        // The names are ASCII: modified UTF-8 is plain UTF-8 for them.
        if (const char* name = env->GetStringUTFChars(value, nullptr); name != nullptr) {
            platform::chooseSoundSystem(name);
            env->ReleaseStringUTFChars(value, name);
        } else {
            env->ExceptionClear();
        }
    }
    if (value != nullptr) {
        env->DeleteLocalRef(value);
    }
    if (key != nullptr) {
        env->DeleteLocalRef(key);
    }
    env->DeleteLocalRef(system);
}

}  // namespace nativeaudio::jni
