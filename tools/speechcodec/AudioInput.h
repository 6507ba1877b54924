#pragma once
// Opens the input of the encode command as a stream of 16 kHz mono 16-bit samples.

#include <memory>
#include <string>

#include "tools/speechcodec/SampleSource.h"

namespace nativeaudio::tools {

// path "-" is standard input. raw selects headerless little-endian 16 kHz mono PCM;
// otherwise any format libsndfile reads. Throws ToolError if the input cannot be used.
std::unique_ptr<SampleSource> openAudioInput(const std::string& path, bool raw);

}  // namespace nativeaudio::tools
