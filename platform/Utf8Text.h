#pragma once

#include <cstddef>
#include <string_view>

namespace nativeaudio::platform {

// Whether `byte` continues a UTF-8 character (10xxxxxx) rather than starting one.
constexpr bool isUtf8ContinuationByte(char byte) noexcept {
    return (static_cast<unsigned char>(byte) & 0xC0u) == 0x80u;
}

// The longest prefix of `text` of at most maxBytes bytes that does not split a
// UTF-8 character.
std::string_view cutAtCharacterBoundary(std::string_view text, std::size_t maxBytes) noexcept;

// The longest prefix of `text` of at most maxCharacters UTF-8 characters.
std::string_view cutToCharacters(std::string_view text, std::size_t maxCharacters) noexcept;

}  // namespace nativeaudio::platform
