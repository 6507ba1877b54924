#pragma once

#include <string>

namespace nativeaudio::platform {

// The system error code (errno on POSIX) left by the calling thread's last
// failed system call.
int lastSystemError() noexcept;

// The system's own message for an error code, e.g. "No such file or
// directory". Thread-safe. Never empty: an unknown code gives
// "Unknown error N". At most MaxSystemErrorTextLength characters.
std::string systemErrorText(int code);

inline constexpr std::size_t MaxSystemErrorTextLength = 299;

}  // namespace nativeaudio::platform
