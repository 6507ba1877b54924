#pragma once
// Encodes and decodes a whole signal with fresh codecs and digests the results, so that
// any change of a single output bit shows.

#include <cmath>
#include <cstdint>
#include <string>
#include <vector>

#include "codec/SpeechCodec.h"

namespace nativeaudio::testing {

struct CodecRun {
    std::vector<std::uint8_t> frames;
    std::vector<std::int16_t> decoded;
};

// The signal, zero-padded to whole frames and followed by two frames of silence.
inline CodecRun runCodec(std::vector<std::int16_t> pcm) {
    using namespace nativeaudio::codec;
    const std::size_t frameCount = (pcm.size() + FrameSamples - 1) / FrameSamples + 2;
    pcm.resize(frameCount * FrameSamples, 0);
    CodecRun run;
    run.frames.resize(frameCount * FrameBytes);
    run.decoded.resize(frameCount * FrameSamples);
    SpeechCodec encoder;
    for (std::size_t i = 0; i < frameCount; ++i) {
        encoder.encodeFrame(&pcm[i * FrameSamples], &run.frames[i * FrameBytes]);
    }
    // In one call, as the tool decodes; tests tie decodeFrame to this.
    SpeechCodec decoder;
    decoder.decodeFrames(run.frames.data(), run.decoded.data(), frameCount);
    return run;
}

// Test signals beyond speech: a full-scale chirp that drives the decoder into clipping, and
// isolated clicks over silence.
inline std::vector<std::int16_t> syntheticSignal(const std::string& name) {
    std::vector<std::int16_t> pcm(16000);
    if (name == "chirp") {
        double phase = 0.0;
        for (std::size_t n = 0; n < pcm.size(); ++n) {
            phase += 0.01 + 2.5 * static_cast<double>(n) / static_cast<double>(pcm.size());
            pcm[n] = static_cast<std::int16_t>(32767.0 * std::sin(phase));
        }
    } else if (name == "clicks") {
        for (std::size_t n = 0; n < pcm.size(); n += 1234) {
            pcm[n] = n % 2468 == 0 ? 30000 : -30000;
        }
    }
    return pcm;
}

inline std::uint64_t fnv1a(const void* data, std::size_t size) {
    const auto* bytes = static_cast<const std::uint8_t*>(data);
    std::uint64_t h = 1469598103934665603ull;
    for (std::size_t i = 0; i < size; ++i) {
        h = (h ^ bytes[i]) * 1099511628211ull;
    }
    return h;
}

}  // namespace nativeaudio::testing
