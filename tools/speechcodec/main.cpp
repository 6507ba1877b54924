// speechcodec: encodes audio files to the speech codec's frame format and back.

#include <cstdio>
#include <exception>
#include <string>
#include <vector>

#include "tools/speechcodec/CommandLine.h"
#include "tools/speechcodec/Commands.h"
#include "tools/speechcodec/HelpText.h"
#include "tools/speechcodec/ToolErrors.h"

using namespace nativeaudio::tools;

namespace {

constexpr int ExitFailure = 1;
constexpr int ExitUsage = 2;

// Help, and any other command value not listed, prints the help text and returns status 0.
int runCommand(const Options& options) {
    switch (options.command) {
    case Command::Encode:
        return runEncode(options);
    case Command::Decode:
        return runDecode(options);
    case Command::Info:
        return runInfo(options);
    case Command::Help:
        break;
    }
    std::fputs(helpText(), stdout);
    return 0;
}

}  // namespace

int main(int argc, char** argv) {
    try {
        // Skips argv[0], the program name, so the parser sees only the arguments.
        const Options options = parseCommandLine(std::vector<std::string>(argv + 1, argv + argc));
        const int status = runCommand(options);
        // Output still buffered in stdout is flushed here, so a failed write to standard output
        // gives a failure status instead of 0.
        if (std::fflush(stdout) != 0)
            throw ToolError("cannot write standard output");
        return status;
    } catch (const UsageError& error) {
        std::fprintf(stderr, "speechcodec: %s\nTry 'speechcodec --help' for more information.\n", error.what());
        return ExitUsage;
    } catch (const std::exception& error) {
        std::fprintf(stderr, "speechcodec: %s\n", error.what());
        return ExitFailure;
    }
}
