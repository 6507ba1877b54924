/*
 * Turns a system error code into UTF-8 message text of at most MaxSystemErrorTextLength bytes, or
 * "Unknown error" with the number when no text results.
 */
#include "platform/SystemError.h"

#include <windows.h>

#include "platform/win32/WideText.h"

namespace nativeaudio::platform {

namespace {

// One extra unit for the terminating null that FormatMessageW writes.
constexpr DWORD TextBufferSize = MaxSystemErrorTextLength + 1;

}  // namespace

int lastSystemError() noexcept {
    return static_cast<int>(::GetLastError());
}

std::string systemErrorText(int code) {
    wchar_t buffer[TextBufferSize] = {};
    const DWORD length = ::FormatMessageW(FORMAT_MESSAGE_FROM_SYSTEM | FORMAT_MESSAGE_IGNORE_INSERTS, nullptr,
                                          static_cast<DWORD>(code), 0, buffer, TextBufferSize, nullptr);
    std::wstring_view wide(buffer, length);
    // The system's messages end in a line break, sometimes after a blank.
    while (!wide.empty() && (wide.back() == L'\n' || wide.back() == L'\r' || wide.back() == L' ')) {
        wide.remove_suffix(1);
    }
    std::string text = win32::utf8FromWide(wide);
    // Reached when FormatMessageW returns 0, or when the text is only line breaks and blanks.
    if (text.empty()) {
        text = "Unknown error " + std::to_string(code);
    }
    win32::cutUtf8ToLength(text, MaxSystemErrorTextLength);
    return text;
}

}  // namespace nativeaudio::platform
