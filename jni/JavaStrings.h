#pragma once
// Java strings to and from the library's UTF-8 texts (see TextConversion.h for why
// JNI's own modified UTF-8 is not used).

#include <jni.h>

#include <optional>
#include <string>
#include <string_view>

namespace nativeaudio::jni {

// The UTF-8 form of `text`, copied at once; empty for null. Throws std::bad_alloc.
std::string utf8Of(JNIEnv* env, jstring text);

// The UTF-8 name of a file for the system, copied at once; nothing for null or a name
// that cannot reach the file system unchanged. Throws std::bad_alloc.
std::optional<std::string> fileNameOf(JNIEnv* env, jstring name);

// A new Java string from UTF-8; null with Java's exception pending when the JVM could
// not make it. Throws std::bad_alloc.
jstring newJavaString(JNIEnv* env, std::string_view utf8);

}  // namespace nativeaudio::jni
