#pragma once
// The three commands of the tool. Each returns the exit status or throws ToolError.

#include "tools/speechcodec/CommandLine.h"

namespace nativeaudio::tools {

int runEncode(const Options& options);
int runDecode(const Options& options);
int runInfo(const Options& options);

}  // namespace nativeaudio::tools
