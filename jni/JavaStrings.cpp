/*
 * Converts between Java strings and UTF-8 by copying a string's UTF-16 units out of the JVM and
 * converting them in C++, and back through NewString.
 */
#include "jni/JavaStrings.h"

#include "jni/TextConversion.h"

namespace nativeaudio::jni {

namespace {

std::u16string charactersOf(JNIEnv* env, jstring text) {
    const jsize length = env->GetStringLength(text);
    // Sized to the string's length first, so GetStringRegion fills exactly that many units; an
    // empty string gives an empty result.
    std::u16string characters(static_cast<std::size_t>(length), u'\0');
    env->GetStringRegion(text, 0, length, reinterpret_cast<jchar*>(characters.data()));
    return characters;
}

}  // namespace

std::string utf8Of(JNIEnv* env, jstring text) {
    return text == nullptr ? std::string() : utf16ToUtf8(charactersOf(env, text));
}

std::optional<std::string> fileNameOf(JNIEnv* env, jstring name) {
    if (name == nullptr) {
        return std::nullopt;
    }
    return fileNameFromUtf16(charactersOf(env, name));
}

jstring newJavaString(JNIEnv* env, std::string_view utf8) {
    const std::u16string text = utf8ToUtf16(utf8);
    // NewString counts UTF-16 units, so the size is that of the converted text, not of the UTF-8
    // bytes.
    return env->NewString(reinterpret_cast<const jchar*>(text.data()), static_cast<jsize>(text.size()));
}

}  // namespace nativeaudio::jni
