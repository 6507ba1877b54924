#include <array>
#include <memory>

#include "codec/SpeechCodec.h"
#include "tools/speechcodec/AudioInput.h"
#include "tools/speechcodec/Commands.h"
#include "tools/speechcodec/OutputFile.h"
#include "tools/speechcodec/Progress.h"
#include "tools/speechcodec/ToolErrors.h"

namespace nativeaudio::tools {

namespace {

using PcmFrame = std::array<std::int16_t, codec::FrameSamples>;
using BitFrame = std::array<std::uint8_t, codec::FrameBytes>;

// The encoder emits the frame coding call n's samples at call n + 2, so two frames of
// silence flush the end of the input out.
constexpr int FlushFrames = 2;

// Reads the next frame, zero-padding a short last one. False once the input is exhausted.
bool readFrame(SampleSource& source, PcmFrame& frame)
{
    const std::size_t got = source.read(frame.data(), frame.size());
    std::fill(frame.begin() + static_cast<std::ptrdiff_t>(got), frame.end(), std::int16_t{0});
    return got > 0;
}

void encodeAndWrite(codec::SpeechCodec& codec, const PcmFrame& pcm, OutputFile& output)
{
    BitFrame bits{};
    codec.encodeFrame(pcm.data(), bits.data());
    output.write(bits.data(), bits.size());
}

}  // namespace

int runEncode(const Options& options)
{
    const std::unique_ptr<SampleSource> source = openAudioInput(options.input, options.raw);
    PcmFrame pcm{};
    // The output is created only once the input has given at least one sample.
    if (!readFrame(*source, pcm)) throw noSamplesError(describeInput(options.input));

    OutputFile output = OutputFile::create(options.output);
    const auto codec = std::make_unique<codec::SpeechCodec>();
    Progress progress("encoding", source->expectedSamples());
    do {
        encodeAndWrite(*codec, pcm, output);
        progress.advance(pcm.size());
    } while (readFrame(*source, pcm));

    pcm.fill(0);
    for (int i = 0; i < FlushFrames; ++i) encodeAndWrite(*codec, pcm, output);
    output.commit();
    progress.finish();
    return 0;
}

}  // namespace nativeaudio::tools
