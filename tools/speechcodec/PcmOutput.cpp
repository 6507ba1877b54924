/*
 * Creates the output file first, so a terminal on standard output or an unwritable directory fails
 * before any writer exists, then hands the file to the raw or WAV writer.
 */
#include "tools/speechcodec/PcmOutput.h"

#include "tools/speechcodec/OutputFile.h"
#include "tools/speechcodec/RawPcmOutput.h"
#include "tools/speechcodec/WavOutput.h"

namespace nativeaudio::tools {

std::unique_ptr<PcmOutput> createPcmOutput(const std::string& path, bool raw) {
    OutputFile file = OutputFile::create(path);
    if (raw)
        return std::make_unique<RawPcmOutput>(std::move(file));
    return std::make_unique<WavOutput>(std::move(file));
}

}  // namespace nativeaudio::tools
