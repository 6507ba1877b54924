// Fuzz target: any run of bytes is a stream of frames for one decoder. Decoding must never
// fault, produce -32768, or leave the decoder state non-finite.

#include <cmath>
#include <cstddef>
#include <cstdint>
#include <cstdlib>

#include "CodecInternals.h"

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
    using namespace nativeaudio::codec;
    const auto decoder = nativeaudio::testing::newDecoderState();
    std::int16_t pcm[FrameSamples];
    for (std::size_t offset = 0; offset + FrameBytes <= size; offset += FrameBytes) {
        decodeFrames(*decoder, data + offset, pcm, 1);
        for (const std::int16_t s : pcm) {
            if (s == -32768) {
                std::abort();
            }
        }
        for (const double v : decoder->synthesisMemory) {
            if (!std::isfinite(v)) {
                std::abort();
            }
        }
    }
    return 0;
}
