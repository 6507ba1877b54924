/*
 * Builds the tool's error and warning text. "-" is described as standard input or output and any
 * other path is shown in single quotes, so messages read "cannot <action> <what>: <reason>".
 */
#include "tools/speechcodec/ToolErrors.h"

#include <cstdio>
#include <cstring>

namespace nativeaudio::tools {

namespace {

bool isStandardStream(const std::string& path) {
    return path == "-";
}

std::string quoted(const std::string& path) {
    return "'" + path + "'";
}

}  // namespace

std::string describeInput(const std::string& path) {
    return isStandardStream(path) ? "standard input" : quoted(path);
}

std::string describeOutput(const std::string& path) {
    return isStandardStream(path) ? "standard output" : quoted(path);
}

ToolError systemError(const std::string& action, const std::string& what, int errorNumber) {
    // Example: action "write", what "'out.wav'" and EACCES give "cannot write 'out.wav': "
    // followed by the system's text for EACCES.
    return ToolError("cannot " + action + " " + what + ": " + std::strerror(errorNumber));
}

ToolError noSamplesError(const std::string& what) {
    return ToolError(what + " contains no audio samples");
}

void warn(const std::string& message) {
    std::fprintf(stderr, "speechcodec: warning: %s\n", message.c_str());
}

}  // namespace nativeaudio::tools
