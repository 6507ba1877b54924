#pragma once
// 16 kHz mono 16-bit WAV output through libsndfile. A file is written in place; standard
// output, which cannot seek back to complete the header, is assembled in memory first.

#include <sndfile.h>

#include <memory>

#include "tools/speechcodec/MemoryFile.h"
#include "tools/speechcodec/OutputFile.h"
#include "tools/speechcodec/PcmOutput.h"
#include "tools/speechcodec/ToolErrors.h"

namespace nativeaudio::tools {

class WavOutput : public PcmOutput {
public:
    explicit WavOutput(OutputFile file);

    void write(const std::int16_t* samples, std::size_t count) override;
    void commit() override;

private:
    struct SndfileCloser {
        void operator()(SNDFILE* sndfile) const { sf_close(sndfile); }
    };

    SNDFILE* openSndfile(SF_INFO& info);
    ToolError writeError() const;

    OutputFile file_;
    MemoryFile memory_;
    std::unique_ptr<SNDFILE, SndfileCloser> sndfile_;
};

}  // namespace nativeaudio::tools
