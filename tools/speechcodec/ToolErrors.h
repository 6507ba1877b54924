#pragma once
// Failures of the command-line tool. main() turns them into one line on stderr and an
// exit status: 2 for a usage error, 1 for anything that goes wrong while running.

#include <stdexcept>
#include <string>

namespace nativeaudio::tools {

// The command line itself is wrong (unknown option, missing operand...).
class UsageError : public std::runtime_error {
public:
    using std::runtime_error::runtime_error;
};

// A file could not be read or written, or its content is unusable.
class ToolError : public std::runtime_error {
public:
    using std::runtime_error::runtime_error;
};

// "'name'" for a path, or "standard input"/"standard output" for "-".
std::string describeInput(const std::string& path);
std::string describeOutput(const std::string& path);

// Builds "cannot <action> <what>: <reason>" with the reason taken from errno.
ToolError systemError(const std::string& action, const std::string& what, int errorNumber);

// "<what> contains no audio samples".
ToolError noSamplesError(const std::string& what);

// Prints "speechcodec: warning: <message>" on stderr.
void warn(const std::string& message);

}  // namespace nativeaudio::tools
