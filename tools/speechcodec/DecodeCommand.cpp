#include <algorithm>
#include <memory>
#include <set>
#include <utility>
#include <vector>

#include "tools/speechcodec/CodecFormat.h"
#include "tools/speechcodec/CodecLibrary.h"
#include "tools/speechcodec/Commands.h"
#include "tools/speechcodec/EncodedFile.h"
#include "tools/speechcodec/LostFrames.h"
#include "tools/speechcodec/PcmOutput.h"
#include "tools/speechcodec/Progress.h"
#include "tools/speechcodec/ToolErrors.h"

namespace nativeaudio::tools {

namespace {

// Frames read, decoded and written at a time: one read and one write per block instead
// of a system call per frame.
constexpr std::size_t BlockFrames = 256;

ToolError noWholeFrame(const EncodedFrameReader& frames) {
    return ToolError(frames.description() + " contains no whole " + std::to_string(codec::FrameBytes) + "-byte frame");
}

// Writes decoded samples, leaving out the first `skip` of the whole stream.
class DelayTrimmer {
public:
    DelayTrimmer(PcmOutput& output, std::size_t skip) : output_(output), skip_(skip) {}

    void write(const std::int16_t* pcm, std::size_t count) {
        const std::size_t dropped = std::min(skip_, count);
        skip_ -= dropped;
        if (dropped < count)
            output_.write(pcm + dropped, count - dropped);
    }

private:
    PcmOutput& output_;
    std::size_t skip_;
};

// Decodes a block of frames; with `lost`, the frames it marks are concealed instead, and
// each run of received frames between them is decoded in one call.
void decodeBlock(Decoder& decoder, const std::uint8_t* bits, std::size_t count, std::int16_t* pcm, LostFrames* lost) {
    if (lost == nullptr) {
        decoder.decode(bits, count, pcm);
        return;
    }
    std::vector<bool> isLost(count);
    for (std::size_t i = 0; i < count; ++i)
        isLost[i] = lost->nextIsLost();
    for (std::size_t i = 0; i < count;) {
        if (isLost[i]) {
            decoder.conceal(pcm + i * codec::FrameSamples);
            ++i;
            continue;
        }
        std::size_t end = i + 1;
        while (end < count && !isLost[end])
            ++end;
        decoder.decode(bits + i * codec::FrameBytes, end - i, pcm + i * codec::FrameSamples);
        i = end;
    }
}

std::unique_ptr<LostFrames> lostFramesOf(const Options& options) {
    if (options.lossPercent == 0.0 && options.lostFramesFile.empty())
        return nullptr;
    std::set<std::uint64_t> listed;
    if (!options.lostFramesFile.empty())
        listed = readLostFrameList(options.lostFramesFile);
    return std::make_unique<LostFrames>(options.lossPercent, options.lossSeed, std::move(listed));
}

}  // namespace

int runDecode(const Options& options) {
    const std::unique_ptr<LostFrames> lost = lostFramesOf(options);
    EncodedFrameReader frames(InputFile::open(options.input));
    std::vector<std::uint8_t> bits(BlockFrames * codec::FrameBytes);
    // The output is created only once the input has given a whole frame.
    std::size_t count = frames.next(bits);
    if (count == 0)
        throw noWholeFrame(frames);

    const std::unique_ptr<PcmOutput> output = createPcmOutput(options.output, options.raw);
    DelayTrimmer trimmer(*output, options.keepDelay ? 0 : codec::DelaySamples);
    Decoder decoder;
    const auto expectedFrames = frames.expectedFrames();
    Progress progress("decoding", expectedFrames ? std::optional(*expectedFrames * codec::FrameSamples) : std::nullopt);
    std::vector<std::int16_t> pcm(BlockFrames * codec::FrameSamples);
    do {
        decodeBlock(decoder, bits.data(), count, pcm.data(), lost.get());
        trimmer.write(pcm.data(), count * codec::FrameSamples);
        progress.advance(count * codec::FrameSamples);
    } while ((count = frames.next(bits)) > 0);

    output->commit();
    progress.finish();
    if (frames.trailingBytes() > 0)
        warn(partialFrameWarning(frames.description(), frames.trailingBytes()));
    return 0;
}

}  // namespace nativeaudio::tools
