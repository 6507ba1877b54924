#include "queues/ErrorText.h"

#include <cstring>

namespace nativeaudio {

namespace {

constexpr unsigned char Utf8ContinuationMask = 0xC0;
constexpr unsigned char Utf8ContinuationBits = 0x80;

bool isContinuationByte(char byte) noexcept {
    return (static_cast<unsigned char>(byte) & Utf8ContinuationMask) == Utf8ContinuationBits;
}

}  // namespace

std::string_view cutAtCharacterBoundary(std::string_view text, std::size_t maxBytes) noexcept {
    if (text.size() <= maxBytes) {
        return text;
    }
    std::size_t length = maxBytes;
    // The byte after the cut must start a character.
    while (length > 0 && isContinuationByte(text[length])) {
        --length;
    }
    return text.substr(0, length);
}

void ErrorText::store(std::string_view text) noexcept {
    const std::string_view kept = cutAtCharacterBoundary(text, MaxErrorTextLength);
    if (!kept.empty()) {
        std::memcpy(text_, kept.data(), kept.size());
    }
    text_[kept.size()] = '\0';
}

void ErrorText::copyTo(char* out) const noexcept {
    std::memcpy(out, text_, std::strlen(text_) + 1);
}

}  // namespace nativeaudio
