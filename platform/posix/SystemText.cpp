#include "platform/SystemText.h"

namespace nativeaudio::platform {

namespace {

constexpr unsigned char Utf8ContinuationMask = 0xC0;
constexpr unsigned char Utf8ContinuationBits = 0x80;

bool isContinuationByte(char byte) noexcept {
    return (static_cast<unsigned char>(byte) & Utf8ContinuationMask) == Utf8ContinuationBits;
}

}  // namespace

std::string systemCodePageText(std::string_view text, std::size_t maxBytes) {
    if (text.size() <= maxBytes) {
        return std::string(text);
    }
    std::size_t length = maxBytes;
    // The byte after the cut must start a character.
    while (length > 0 && isContinuationByte(text[length])) {
        --length;
    }
    return std::string(text.substr(0, length));
}

}  // namespace nativeaudio::platform
