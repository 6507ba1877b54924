#pragma once

#include <cstddef>
#include <string_view>

#include "queues/AudioConstants.h"

namespace nativeaudio {

// The longest prefix of `text` of at most maxBytes bytes that does not split a
// UTF-8 character.
std::string_view cutAtCharacterBoundary(std::string_view text, std::size_t maxBytes) noexcept;

// An error text as Java receives it: zero-terminated, at most 256 characters.
class ErrorText {
public:
    // Stores the text, cut to 256 characters at a character boundary.
    void store(std::string_view text) noexcept;
    // Copies the text with its zero byte into `out` (at least 257 bytes).
    void copyTo(char* out) const noexcept;

private:
    char text_[ErrorTextSize] = {};
};

}  // namespace nativeaudio
