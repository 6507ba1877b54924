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

std::string_view cutToCharacters(std::string_view text, std::size_t maxCharacters) noexcept {
    std::size_t characters = 0;
    for (std::size_t i = 0; i < text.size(); ++i) {
        if (!isContinuationByte(text[i]) && characters++ == maxCharacters) {
            return text.substr(0, i);
        }
    }
    return text;
}

void ErrorText::store(std::string_view text) noexcept {
    // Bytes beyond the storage are cut too: only text that is not UTF-8 has them.
    const std::string_view kept =
        cutAtCharacterBoundary(cutToCharacters(text, MaxErrorTextCharacters), ErrorTextStorageBytes - 1);
    if (!kept.empty()) {
        std::memcpy(text_, kept.data(), kept.size());
    }
    text_[kept.size()] = '\0';
}

void ErrorText::copyTo(std::span<char> out) const noexcept {
    if (out.empty()) {
        return;
    }
    const std::string_view kept = cutAtCharacterBoundary(text_, out.size() - 1);
    if (!kept.empty()) {
        std::memcpy(out.data(), kept.data(), kept.size());
    }
    out[kept.size()] = '\0';
}

}  // namespace nativeaudio
