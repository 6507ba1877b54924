// Prints the output digests of every test signal, one line each, so that builds made
// with different compilers and flags can be compared; and of one speech signal decoded with
// lost and damaged frames, so that concealment and the recovery after it are compared too.

#include <cstdio>

#include "CodecDigest.h"
#include "SpeechSamples.h"

int main() {
    using namespace nativeaudio::testing;
    std::vector<std::pair<std::string, std::vector<std::int16_t>>> signals;
    for (const std::string& name : speechNames()) {
        signals.emplace_back(name, loadSpeech(name));
    }
    signals.emplace_back("Noise", loadSpeech("Noise"));
    signals.emplace_back("chirp", syntheticSignal("chirp"));
    signals.emplace_back("clicks", syntheticSignal("clicks"));
    for (const auto& [name, pcm] : signals) {
        const CodecRun run = runCodec(pcm);
        std::printf("%s %016llx %016llx\n", name.c_str(),
                    static_cast<unsigned long long>(fnv1a(run.frames.data(), run.frames.size())),
                    static_cast<unsigned long long>(fnv1a(run.decoded.data(), run.decoded.size() * 2)));
    }

    // Every 7th frame lost, every 11th replaced by bytes the encoder cannot have written.
    const CodecRun run = runCodec(loadSpeech("Front_Center"));
    nativeaudio::codec::SpeechCodec decoder;
    std::vector<std::int16_t> lossy(run.decoded.size());
    for (std::size_t i = 0; i < run.frames.size() / nativeaudio::codec::FrameBytes; ++i) {
        std::int16_t* out = &lossy[i * nativeaudio::codec::FrameSamples];
        if (i % 7 == 3) {
            decoder.concealFrame(out);
        } else if (i % 11 == 5) {
            std::uint8_t damaged[nativeaudio::codec::FrameBytes];
            for (std::size_t b = 0; b < sizeof damaged; ++b) {
                damaged[b] = static_cast<std::uint8_t>(0xff - 37 * (i + b));
            }
            decoder.decodeFrame(damaged, out);
        } else {
            decoder.decodeFrame(&run.frames[i * nativeaudio::codec::FrameBytes], out);
        }
    }
    std::printf("Front_Center-with-losses %016llx\n",
                static_cast<unsigned long long>(fnv1a(lossy.data(), lossy.size() * 2)));
    return 0;
}
