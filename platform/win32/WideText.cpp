/*
 * Converts between UTF-8 and UTF-16 with MultiByteToWideChar and WideCharToMultiByte. Each
 * conversion first asks for the needed length with no buffer, then fills a string of exactly that
 * length.
 */
#include "platform/win32/WideText.h"

#include <windows.h>

#include <climits>

#include "platform/Utf8Text.h"

namespace nativeaudio::platform::win32 {

std::optional<std::wstring> wideFromUtf8(std::string_view text) noexcept {
    if (text.empty()) {
        return std::wstring();
    }
    // The Win32 length parameter is an int, so longer text cannot be passed.
    if (text.size() > static_cast<std::size_t>(INT_MAX)) {
        return std::nullopt;
    }
    const int bytes = static_cast<int>(text.size());
    // MB_ERR_INVALID_CHARS makes invalid UTF-8 fail here instead of being replaced.
    const int length = ::MultiByteToWideChar(CP_UTF8, MB_ERR_INVALID_CHARS, text.data(), bytes, nullptr, 0);
    if (length <= 0) {
        return std::nullopt;
    }
    try {
        std::wstring wide(static_cast<std::size_t>(length), L'\0');
        if (::MultiByteToWideChar(CP_UTF8, MB_ERR_INVALID_CHARS, text.data(), bytes, wide.data(), length) != length) {
            return std::nullopt;
        }
        return wide;
    } catch (...) {
        return std::nullopt;
    }
}

std::string utf8FromWide(std::wstring_view text) {
    // Empty and oversized input both give an empty string, so an empty result cannot tell them
    // apart.
    if (text.empty() || text.size() > static_cast<std::size_t>(INT_MAX)) {
        return std::string();
    }
    const int units = static_cast<int>(text.size());
    const int length = ::WideCharToMultiByte(CP_UTF8, 0, text.data(), units, nullptr, 0, nullptr, nullptr);
    if (length <= 0) {
        return std::string();
    }
    std::string utf8(static_cast<std::size_t>(length), '\0');
    ::WideCharToMultiByte(CP_UTF8, 0, text.data(), units, utf8.data(), length, nullptr, nullptr);
    return utf8;
}

void cutUtf8ToLength(std::string& text, std::size_t limit) noexcept {
    text.resize(cutAtCharacterBoundary(text, limit).size());
}

}  // namespace nativeaudio::platform::win32
