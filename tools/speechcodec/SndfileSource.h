#pragma once
// Any audio file libsndfile reads, as 16 kHz mono 16-bit samples: channels are averaged,
// other rates resampled, other sample formats rounded and clipped. 16-bit mono 16 kHz
// input is read as shorts and passes through unchanged.

#include <sndfile.h>

#include <memory>
#include <optional>
#include <vector>

#include "tools/speechcodec/InputFile.h"
#include "tools/speechcodec/MemoryFile.h"
#include "tools/speechcodec/Resampler.h"
#include "tools/speechcodec/SampleSource.h"

namespace nativeaudio::tools {

class SndfileSource : public SampleSource {
public:
    // Throws ToolError naming the file if it is empty or libsndfile does not recognise it.
    explicit SndfileSource(InputFile file);

    std::size_t read(std::int16_t* samples, std::size_t count) override;
    std::optional<std::uint64_t> expectedSamples() const override;

    // True when the file is 16-bit mono 16 kHz and its samples are used exactly.
    bool passesThrough() const { return passThrough_; }

private:
    struct SndfileCloser {
        void operator()(SNDFILE* sndfile) const { sf_close(sndfile); }
    };

    SNDFILE* openSndfile();
    std::size_t readShorts(std::int16_t* samples, std::size_t count);
    std::size_t readConverted(std::int16_t* samples, std::size_t count);
    void convertNextBlock();
    void checkReadError() const;

    InputFile file_;
    MemoryFile memory_;  // holds standard input when it is a pipe
    SF_INFO info_{};
    std::unique_ptr<SNDFILE, SndfileCloser> sndfile_;
    bool passThrough_ = false;
    std::unique_ptr<Resampler> resampler_;

    std::vector<float> interleaved_;
    std::vector<float> mono_;
    std::vector<float> resampled_;
    std::vector<std::int16_t> pending_;
    std::size_t pendingPosition_ = 0;
    bool inputFinished_ = false;
};

}  // namespace nativeaudio::tools
