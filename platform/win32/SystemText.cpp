#include "platform/SystemText.h"

#include <windows.h>

#include <optional>

#include "platform/win32/WideText.h"

namespace nativeaudio::platform {

namespace {

// No best fit: a character the code page lacks becomes '?', not a different
// character that looks like it.
constexpr DWORD ConversionFlags = WC_NO_BEST_FIT_CHARS;
constexpr const char* Unmappable = "?";

// The bytes of `wide` in `codePage`; empty when it cannot be converted.
std::string inCodePage(UINT codePage, std::wstring_view wide) {
    const auto units = static_cast<int>(wide.size());
    const int size =
        ::WideCharToMultiByte(codePage, ConversionFlags, wide.data(), units, nullptr, 0, Unmappable, nullptr);
    if (size <= 0) {
        return std::string();
    }
    std::string bytes(static_cast<std::size_t>(size), '\0');
    ::WideCharToMultiByte(codePage, ConversionFlags, wide.data(), units, bytes.data(), size, Unmappable, nullptr);
    return bytes;
}

// The UTF-16 units of the longest run of whole characters at the start of
// `wide` that takes at most `maxBytes` bytes in `codePage`. Each character is
// measured on its own, so a double-byte character is never split.
std::size_t unitsFitting(UINT codePage, std::wstring_view wide, std::size_t maxBytes) {
    std::size_t units = 0;
    std::size_t bytes = 0;
    while (units < wide.size()) {
        const bool pair =
            IS_HIGH_SURROGATE(wide[units]) && units + 1 < wide.size() && IS_LOW_SURROGATE(wide[units + 1]);
        const std::size_t next = units + (pair ? 2 : 1);
        const int size = ::WideCharToMultiByte(codePage, ConversionFlags, wide.data() + units,
                                               static_cast<int>(next - units), nullptr, 0, Unmappable, nullptr);
        if (size <= 0 || bytes + static_cast<std::size_t>(size) > maxBytes) {
            break;
        }
        bytes += static_cast<std::size_t>(size);
        units = next;
    }
    return units;
}

std::string cutUtf8(std::string_view text, std::size_t maxBytes) {
    std::string utf8(text);
    win32::cutUtf8ToLength(utf8, maxBytes);
    return utf8;
}

}  // namespace

std::string systemCodePageText(std::string_view text, std::size_t maxBytes) {
    const UINT codePage = ::GetACP();
    const std::optional<std::wstring> wide = win32::wideFromUtf8(text);
    if (codePage == CP_UTF8 || !wide || wide->empty()) {
        return cutUtf8(text, maxBytes);
    }
    std::string bytes = inCodePage(codePage, *wide);
    if (bytes.empty()) {
        return cutUtf8(text, maxBytes);
    }
    if (bytes.size() > maxBytes) {
        bytes = inCodePage(codePage, std::wstring_view(*wide).substr(0, unitsFitting(codePage, *wide, maxBytes)));
    }
    return bytes;
}

}  // namespace nativeaudio::platform
