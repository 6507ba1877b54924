#pragma once
// The text printed by --help.

namespace nativeaudio::tools {

const char* helpText();

}  // namespace nativeaudio::tools
