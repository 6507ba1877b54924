#include "queues/ErrorText.h"

#include <cstring>

#include "platform/Utf8Text.h"

namespace nativeaudio {

void ErrorText::store(std::string_view text) noexcept {
    // Bytes beyond the storage are cut too: only text that is not UTF-8 has them.
    const std::string_view kept = platform::cutAtCharacterBoundary(
        platform::cutToCharacters(text, MaxErrorTextCharacters), ErrorTextStorageBytes - 1);
    if (!kept.empty()) {
        std::memcpy(text_, kept.data(), kept.size());
    }
    text_[kept.size()] = '\0';
}

void ErrorText::copyTo(std::span<char> out) const noexcept {
    if (out.empty()) {
        return;
    }
    const std::string_view kept = platform::cutAtCharacterBoundary(text_, out.size() - 1);
    if (!kept.empty()) {
        std::memcpy(out.data(), kept.data(), kept.size());
    }
    out[kept.size()] = '\0';
}

}  // namespace nativeaudio
