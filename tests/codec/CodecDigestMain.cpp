// Prints the output digests of every test signal, one line each, so that builds made
// with different compilers and flags can be compared.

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
    return 0;
}
