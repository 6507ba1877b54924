#include "platform/SystemError.h"

#include <cerrno>
#include <cstring>

namespace nativeaudio::platform {

namespace {

constexpr std::size_t TextBufferSize = MaxSystemErrorTextLength + 1;

// strerror_r comes in two flavours: the GNU one returns the text, the POSIX
// one fills the buffer and returns a status. Overloads pick the right reading.
[[maybe_unused]] const char* textOf(char* result, const char* /*buffer*/) {
    return result;
}
[[maybe_unused]] const char* textOf(int status, const char* buffer) {
    return status == 0 ? buffer : nullptr;
}

}  // namespace

int lastSystemError() noexcept {
    return errno;
}

std::string systemErrorText(int code) {
    char buffer[TextBufferSize] = {};
    const char* text = textOf(::strerror_r(code, buffer, sizeof buffer), buffer);
    std::string result = (text != nullptr && *text != '\0') ? text : "Unknown error " + std::to_string(code);
    if (result.size() > MaxSystemErrorTextLength) {
        result.resize(MaxSystemErrorTextLength);
    }
    return result;
}

}  // namespace nativeaudio::platform
