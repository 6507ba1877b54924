#pragma once

#include <jni.h>

namespace nativeaudio::jni {

// The Java system property that chooses the sound system ("alsa", "pulse",
// "auto"), read once when the library loads.
inline constexpr const char* SoundSystemProperty = "nativeaudio.backend";

// Passes the property's value, when set, to the platform's choice (it then
// overrides the environment variable NATIVEAUDIO_BACKEND). An unset, unknown
// or unreadable property changes nothing; no exception is left pending.
void applySoundSystemProperty(JNIEnv* env) noexcept;

}  // namespace nativeaudio::jni
