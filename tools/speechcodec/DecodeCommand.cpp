#include <algorithm>
#include <array>
#include <memory>

#include "codec/SpeechCodec.h"
#include "tools/speechcodec/Commands.h"
#include "tools/speechcodec/EncodedFile.h"
#include "tools/speechcodec/PcmOutput.h"
#include "tools/speechcodec/Progress.h"
#include "tools/speechcodec/ToolErrors.h"

namespace nativeaudio::tools {

namespace {

using PcmFrame = std::array<std::int16_t, codec::FrameSamples>;
using BitFrame = std::array<std::uint8_t, codec::FrameBytes>;

// Decoded audio runs two frames behind the encoder's input.
constexpr std::size_t DelaySamples = 2 * codec::FrameSamples;

ToolError noWholeFrame(const EncodedFrameReader& frames)
{
    return ToolError(frames.description() + " contains no whole " + std::to_string(codec::FrameBytes) +
                     "-byte frame");
}

// Writes decoded samples, leaving out the first `skip` of the whole stream.
class DelayTrimmer {
public:
    DelayTrimmer(PcmOutput& output, std::size_t skip) : output_(output), skip_(skip) {}

    void write(const PcmFrame& pcm)
    {
        const std::size_t dropped = std::min(skip_, pcm.size());
        skip_ -= dropped;
        if (dropped < pcm.size()) output_.write(pcm.data() + dropped, pcm.size() - dropped);
    }

private:
    PcmOutput& output_;
    std::size_t skip_;
};

}  // namespace

int runDecode(const Options& options)
{
    EncodedFrameReader frames(InputFile::open(options.input));
    BitFrame bits{};
    // The output is created only once the input has given a whole frame.
    if (!frames.next(bits)) throw noWholeFrame(frames);

    const std::unique_ptr<PcmOutput> output = createPcmOutput(options.output, options.raw);
    DelayTrimmer trimmer(*output, options.keepDelay ? 0 : DelaySamples);
    const auto codec = std::make_unique<codec::SpeechCodec>();
    const auto expectedFrames = frames.expectedFrames();
    Progress progress("decoding", expectedFrames ? std::optional(*expectedFrames * codec::FrameSamples)
                                                 : std::nullopt);
    PcmFrame pcm{};
    do {
        codec->decodeFrame(bits.data(), pcm.data());
        trimmer.write(pcm);
        progress.advance(pcm.size());
    } while (frames.next(bits));

    output->commit();
    progress.finish();
    if (frames.trailingBytes() > 0) warn(partialFrameWarning(frames.description(), frames.trailingBytes()));
    return 0;
}

}  // namespace nativeaudio::tools
