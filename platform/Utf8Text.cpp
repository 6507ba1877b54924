/*
 * Cuts UTF-8 text to a byte or character limit without ending inside a multi-byte character.
 */
#include "platform/Utf8Text.h"

namespace nativeaudio::platform {

std::string_view cutAtCharacterBoundary(std::string_view text, std::size_t maxBytes) noexcept {
    if (text.size() <= maxBytes) {
        return text;
    }
    std::size_t length = maxBytes;
    // The byte after the cut must start a character.
    while (length > 0 && isUtf8ContinuationByte(text[length])) {
        --length;
    }
    return text.substr(0, length);
}

std::string_view cutToCharacters(std::string_view text, std::size_t maxCharacters) noexcept {
    std::size_t characters = 0;
    for (std::size_t i = 0; i < text.size(); ++i) {
        // Cuts before the lead byte numbered maxCharacters, counting from 0: for "aé" with
        // maxCharacters 1, é's lead byte at index 1 is that one, giving "a".
        if (!isUtf8ContinuationByte(text[i]) && characters++ == maxCharacters) {
            return text.substr(0, i);
        }
    }
    return text;
}

}  // namespace nativeaudio::platform
