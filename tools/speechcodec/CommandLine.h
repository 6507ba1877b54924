#pragma once
// Parsing of the speechcodec command line into a command and its options.

#include <string>
#include <vector>

namespace nativeaudio::tools {

enum class Command { Help, Encode, Decode, Info };

struct Options {
    Command command = Command::Help;
    std::string input;    // "-" is standard input
    std::string output;   // "-" is standard output; empty for info
    bool raw = false;       // encode: headerless input; decode: headerless output
    bool keepDelay = false; // decode: keep the codec's leading delay
};

// Parses argv[1..]. Throws UsageError for anything it does not accept.
Options parseCommandLine(const std::vector<std::string>& args);

}  // namespace nativeaudio::tools
