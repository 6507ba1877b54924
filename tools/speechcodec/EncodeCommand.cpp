#include <algorithm>
#include <memory>
#include <vector>

#include "tools/speechcodec/AudioInput.h"
#include "tools/speechcodec/CodecFormat.h"
#include "tools/speechcodec/CodecLibrary.h"
#include "tools/speechcodec/Commands.h"
#include "tools/speechcodec/OutputFile.h"
#include "tools/speechcodec/Progress.h"
#include "tools/speechcodec/ToolErrors.h"

namespace nativeaudio::tools {

namespace {

// Frames read, encoded and written at a time: one large read and one write per block
// instead of a system call per 30-byte frame.
constexpr std::size_t BlockFrames = 256;

// The encoder emits the frame coding call n's samples at call n + 2, so two frames of
// silence flush the end of the input out.
constexpr std::size_t FlushFrames = 2;

struct Block {
    std::size_t frames;  // to encode, the last one zero-padded
    bool last;           // the input ended inside this block
};

// Fills pcm with up to a block of samples, zero-padding a short last frame.
Block readBlock(SampleSource& source, std::vector<std::int16_t>& pcm) {
    const std::size_t got = source.read(pcm.data(), pcm.size());
    const std::size_t frames = (got + codec::FrameSamples - 1) / codec::FrameSamples;
    std::fill(pcm.begin() + static_cast<std::ptrdiff_t>(got),
              pcm.begin() + static_cast<std::ptrdiff_t>(frames * codec::FrameSamples), std::int16_t{0});
    return {frames, got < pcm.size()};
}

void encodeAndWrite(Encoder& encoder, const std::int16_t* pcm, std::size_t frames, std::vector<std::uint8_t>& bits,
                    OutputFile& output) {
    encoder.encode(pcm, frames, bits.data());
    output.write(bits.data(), frames * codec::FrameBytes);
}

}  // namespace

int runEncode(const Options& options) {
    const std::unique_ptr<SampleSource> source = openAudioInput(options.input, options.raw);
    std::vector<std::int16_t> pcm(BlockFrames * codec::FrameSamples);
    std::vector<std::uint8_t> bits(BlockFrames * codec::FrameBytes);
    // The output is created only once the input has given at least one sample.
    Block block = readBlock(*source, pcm);
    if (block.frames == 0)
        throw noSamplesError(describeInput(options.input));

    OutputFile output = OutputFile::create(options.output);
    Encoder encoder;
    Progress progress("encoding", source->expectedSamples());
    // Nothing is read after a short block: a terminal would wait for more.
    for (;;) {
        encodeAndWrite(encoder, pcm.data(), block.frames, bits, output);
        progress.advance(block.frames * codec::FrameSamples);
        if (block.last)
            break;
        block = readBlock(*source, pcm);
    }

    std::fill_n(pcm.begin(), FlushFrames * codec::FrameSamples, std::int16_t{0});
    encodeAndWrite(encoder, pcm.data(), FlushFrames, bits, output);
    output.commit();
    progress.finish();
    return 0;
}

}  // namespace nativeaudio::tools
