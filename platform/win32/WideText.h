#pragma once

#include <optional>
#include <string>
#include <string_view>

// Conversions between the library's UTF-8 texts and the UTF-16 texts of the
// wide Windows functions. Windows builds only.

namespace nativeaudio::platform::win32 {

// UTF-16 for a wide Windows function; nothing when `text` is not valid UTF-8
// (the caller reports ERROR_NO_UNICODE_TRANSLATION) or memory runs out.
std::optional<std::wstring> wideFromUtf8(std::string_view text) noexcept;

// UTF-8 for the library; a surrogate without its partner becomes U+FFFD.
std::string utf8FromWide(std::wstring_view text);

// Cuts UTF-8 text to at most `limit` bytes without splitting a character.
void cutUtf8ToLength(std::string& text, std::size_t limit) noexcept;

}  // namespace nativeaudio::platform::win32
