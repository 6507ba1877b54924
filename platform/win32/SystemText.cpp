#include "platform/SystemText.h"

#include <windows.h>

#include <optional>

#include "platform/win32/WideText.h"

namespace nativeaudio::platform {

std::string systemCodePageText(std::string_view text) {
    const UINT codePage = ::GetACP();
    const std::optional<std::wstring> wide = win32::wideFromUtf8(text);
    if (codePage == CP_UTF8 || !wide || wide->empty()) {
        return std::string(text);
    }
    const auto length = static_cast<int>(wide->size());
    // No best fit: a character the code page lacks becomes '?', not a
    // different character that looks like it.
    constexpr DWORD Flags = WC_NO_BEST_FIT_CHARS;
    const int size = ::WideCharToMultiByte(codePage, Flags, wide->data(), length, nullptr, 0, "?", nullptr);
    if (size <= 0) {
        return std::string(text);
    }
    std::string bytes(static_cast<std::size_t>(size), '\0');
    ::WideCharToMultiByte(codePage, Flags, wide->data(), length, bytes.data(), size, "?", nullptr);
    return bytes;
}

}  // namespace nativeaudio::platform
