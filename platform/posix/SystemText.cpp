/*
 * Returns the text as it is, only cut to at most maxBytes at a character boundary.
 */
#include "platform/SystemText.h"

#include "platform/Utf8Text.h"

namespace nativeaudio::platform {

std::string systemCodePageText(std::string_view text, std::size_t maxBytes) {
    return std::string(cutAtCharacterBoundary(text, maxBytes));
}

}  // namespace nativeaudio::platform
