/*
 * Writes mono 16-bit PCM WAV audio through libsndfile at the codec's sample rate. The constructor
 * opens a libsndfile handle; a file is written through its descriptor, while standard output is
 * collected in memory_. Frames can then be added with write. commit closes the handle so the
 * header sizes are written, copies the buffered bytes out for standard output, and then commits
 * the file.
 */
#include "tools/speechcodec/WavOutput.h"

#include <string>
#include <utility>

#include "tools/speechcodec/CodecFormat.h"
#include "tools/speechcodec/ToolErrors.h"

namespace nativeaudio::tools {

WavOutput::WavOutput(OutputFile file) : file_(std::move(file)) {
    SF_INFO info{};
    info.samplerate = codec::SampleRateHz;
    info.channels = 1;
    info.format = SF_FORMAT_WAV | SF_FORMAT_PCM_16;
    sndfile_.reset(openSndfile(info));
    // No handle exists yet, so sf_strerror(nullptr) reports the error from the failed open.
    if (!sndfile_)
        throw ToolError("cannot write " + file_.description() + ": " + sf_strerror(nullptr));
}

SNDFILE* WavOutput::openSndfile(SF_INFO& info) {
    if (file_.isStandardOutput())
        return sf_open_virtual(memoryFileIo(), SFM_WRITE, &info, &memory_);
    // SF_FALSE keeps libsndfile from closing the descriptor, so file_ still owns it.
    return sf_open_fd(file_.descriptor(), SFM_WRITE, &info, SF_FALSE);
}

void WavOutput::write(const std::int16_t* samples, std::size_t count) {
    // count is a frame count; with one channel each frame is one sample.
    const auto wanted = static_cast<sf_count_t>(count);
    if (sf_writef_short(sndfile_.get(), samples, wanted) != wanted)
        throw writeError();
}

void WavOutput::commit() {
    // Closing writes the final header sizes.
    if (sf_close(sndfile_.release()) != 0)
        throw ToolError("cannot write " + file_.description());
    // The memory buffer holds the complete WAV data only once sf_close has run.
    if (file_.isStandardOutput())
        file_.write(memory_.bytes.data(), memory_.bytes.size());
    file_.commit();
}

ToolError WavOutput::writeError() const {
    return ToolError("cannot write " + file_.description() + ": " + sf_strerror(sndfile_.get()));
}

}  // namespace nativeaudio::tools
