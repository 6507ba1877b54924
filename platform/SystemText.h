#pragma once

#include <cstddef>
#include <string>
#include <string_view>

namespace nativeaudio::platform {

// The library's UTF-8 `text` in the bytes of the system's own text encoding,
// for callers that decode byte texts with the platform's charset: the ANSI
// code page on Windows (a character it cannot show becomes '?', never a
// look-alike), UTF-8 unchanged elsewhere and where the ANSI code page is UTF-8.
// At most `maxBytes` bytes, cut after the conversion between two characters
// of that encoding.
std::string systemCodePageText(std::string_view text, std::size_t maxBytes);

}  // namespace nativeaudio::platform
