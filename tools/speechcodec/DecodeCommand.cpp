#include <algorithm>
#include <memory>
#include <vector>

#include "tools/speechcodec/CodecFormat.h"
#include "tools/speechcodec/CodecLibrary.h"
#include "tools/speechcodec/Commands.h"
#include "tools/speechcodec/EncodedFile.h"
#include "tools/speechcodec/PcmOutput.h"
#include "tools/speechcodec/Progress.h"
#include "tools/speechcodec/ToolErrors.h"

namespace nativeaudio::tools {

namespace {

// Frames read, decoded and written at a time: one read and one write per block instead
// of a system call per frame.
constexpr std::size_t BlockFrames = 256;

ToolError noWholeFrame(const EncodedFrameReader& frames)
{
    return ToolError(frames.description() + " contains no whole " + std::to_string(codec::FrameBytes) +
                     "-byte frame");
}

// Writes decoded samples, leaving out the first `skip` of the whole stream.
class DelayTrimmer {
public:
    DelayTrimmer(PcmOutput& output, std::size_t skip) : output_(output), skip_(skip) {}

    void write(const std::int16_t* pcm, std::size_t count)
    {
        const std::size_t dropped = std::min(skip_, count);
        skip_ -= dropped;
        if (dropped < count) output_.write(pcm + dropped, count - dropped);
    }

private:
    PcmOutput& output_;
    std::size_t skip_;
};

}  // namespace

int runDecode(const Options& options)
{
    EncodedFrameReader frames(InputFile::open(options.input));
    std::vector<std::uint8_t> bits(BlockFrames * codec::FrameBytes);
    // The output is created only once the input has given a whole frame.
    std::size_t count = frames.next(bits);
    if (count == 0) throw noWholeFrame(frames);

    const std::unique_ptr<PcmOutput> output = createPcmOutput(options.output, options.raw);
    DelayTrimmer trimmer(*output, options.keepDelay ? 0 : codec::DelaySamples);
    Decoder decoder;
    const auto expectedFrames = frames.expectedFrames();
    Progress progress("decoding", expectedFrames ? std::optional(*expectedFrames * codec::FrameSamples)
                                                 : std::nullopt);
    std::vector<std::int16_t> pcm(BlockFrames * codec::FrameSamples);
    do {
        decoder.decode(bits.data(), count, pcm.data());
        trimmer.write(pcm.data(), count * codec::FrameSamples);
        progress.advance(count * codec::FrameSamples);
    } while ((count = frames.next(bits)) > 0);

    output->commit();
    progress.finish();
    if (frames.trailingBytes() > 0) warn(partialFrameWarning(frames.description(), frames.trailingBytes()));
    return 0;
}

}  // namespace nativeaudio::tools
