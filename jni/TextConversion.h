#pragma once
// Conversions between Java's texts (UTF-16) and the byte texts of the library and the
// system (UTF-8). Pure functions, no JNI involved, so they are tested on their own.
//
// JNI's own string functions use modified UTF-8, which writes a character beyond the
// Basic Multilingual Plane as two three-byte sequences; a file name in that form names
// a different file. These functions use standard UTF-8 throughout.

#include <optional>
#include <string>
#include <string_view>

namespace nativeaudio::jni {

// UTF-16 (as Java strings hold it) to UTF-8, the encoding of file names on Linux.
// Surrogate pairs become one four-byte sequence. A surrogate without its partner
// becomes '?', as Java's own UTF-8 encoder writes it, so the name matches the one
// Java's file classes would use.
std::string utf16ToUtf8(std::u16string_view text);

// A file name for the system: the UTF-8 form of `name`, or nothing when the name
// cannot reach the file system unchanged (it contains U+0000, which would cut it short).
std::optional<std::string> fileNameFromUtf16(std::u16string_view name);

// UTF-8 to UTF-16, for texts of the library that reach Java as strings. Each malformed
// sequence (stray continuation byte, cut-short or overlong sequence, encoded surrogate,
// value beyond U+10FFFF) becomes one U+FFFD.
std::u16string utf8ToUtf16(std::string_view text);

}  // namespace nativeaudio::jni
