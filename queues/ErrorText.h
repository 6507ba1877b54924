#pragma once

#include <cstddef>
#include <span>
#include <string_view>

#include "platform/Utf8Text.h"
#include "queues/AudioConstants.h"

namespace nativeaudio {

using platform::cutAtCharacterBoundary;

// An error text: UTF-8, at most 256 characters. Callers that hand it on in
// another encoding cut it after converting it, so that a text whose characters
// take more bytes in UTF-8 than there loses none of them early.
class ErrorText {
public:
    // Stores the text, cut to 256 characters.
    void store(std::string_view text) noexcept;
    // Copies the text with a zero byte into `out`, cut at a character
    // boundary to fit (at most out.size() - 1 bytes of text).
    void copyTo(std::span<char> out) const noexcept;

private:
    char text_[ErrorTextStorageBytes] = {};
};

}  // namespace nativeaudio
