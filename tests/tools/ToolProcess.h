#pragma once
// Runs the built speechcodec binary, or a shell pipeline around it, and captures the result.

#include <filesystem>
#include <optional>
#include <string>
#include <vector>

namespace nativeaudio::tools::testing {

struct ToolRun {
    int exitCode = -1;  // 128 + signal number if the process was killed
    std::string out;    // standard output, byte for byte
    std::string err;
};

// Runs speechcodec with args, in directory dir. Standard input comes from stdinFile, or
// /dev/null without one.
ToolRun runSpeechcodec(const std::filesystem::path& dir, const std::vector<std::string>& args,
                       const std::optional<std::filesystem::path>& stdinFile = std::nullopt);

// Runs a /bin/sh command line in dir with $SPEECHCODEC set to the binary.
ToolRun runShell(const std::filesystem::path& dir, const std::string& command);

// Runs speechcodec with its standard error on a pseudo-terminal; returns what appeared there.
ToolRun runSpeechcodecWithTerminalStderr(const std::filesystem::path& dir, const std::vector<std::string>& args);

}  // namespace nativeaudio::tools::testing
