#pragma once
// Parsing of the speechcodec command line into a command and its options.

#include <cstdint>
#include <string>
#include <vector>

namespace nativeaudio::tools {

enum class Command { Help, Encode, Decode, Info };

struct Options {
    Command command = Command::Help;
    std::string input;       // "-" is standard input
    std::string output;      // "-" is standard output; empty for info
    bool raw = false;        // encode: headerless input; decode: headerless output
    bool keepDelay = false;  // decode: keep the codec's leading delay
    // decode: frames taken as lost and concealed. Each frame is lost with lossPercent %
    // chance, drawn from a generator seeded with lossSeed, and every frame that
    // lostFramesFile lists is lost too.
    double lossPercent = 0.0;
    std::uint32_t lossSeed = 1;
    bool seedGiven = false;
    std::string lostFramesFile;
};

// Parses argv[1..]. Throws UsageError for anything it does not accept.
Options parseCommandLine(const std::vector<std::string>& args);

}  // namespace nativeaudio::tools
