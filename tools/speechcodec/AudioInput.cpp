/*
 * Picks the sample source for encode input: the path is opened once as an InputFile, whose
 * ownership then passes to a raw PCM reader or a libsndfile reader.
 */
#include "tools/speechcodec/AudioInput.h"

#include "tools/speechcodec/InputFile.h"
#include "tools/speechcodec/RawPcmSource.h"
#include "tools/speechcodec/SndfileSource.h"

namespace nativeaudio::tools {

std::unique_ptr<SampleSource> openAudioInput(const std::string& path, bool raw) {
    InputFile file = InputFile::open(path);
    if (raw)
        return std::make_unique<RawPcmSource>(std::move(file));
    return std::make_unique<SndfileSource>(std::move(file));
}

}  // namespace nativeaudio::tools
