#include "platform/SystemText.h"

namespace nativeaudio::platform {

std::string systemCodePageText(std::string_view text) {
    return std::string(text);
}

}  // namespace nativeaudio::platform
