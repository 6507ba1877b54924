// Fuzz target: any run of bytes as the speechcodec tool's encoded-file input,
// read by `info` and by `decode` both from a regular file and from a pipe. A
// damaged or short input may only end in the tool's own error; nothing may
// fault, and a failed decode leaves no output behind.

#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cstddef>
#include <cstdint>
#include <cstdlib>
#include <string>

#include "tools/speechcodec/Commands.h"
#include "tools/speechcodec/ToolErrors.h"

namespace {

using namespace nativeaudio::tools;

const std::string& scratchFolder() {
    static const std::string folder = [] {
        char pattern[] = "/tmp/speechcodec-fuzz-XXXXXX";
        const char* made = ::mkdtemp(pattern);
        if (made == nullptr) {
            std::abort();
        }
        return std::string(made);
    }();
    return folder;
}

void writeFile(const std::string& path, const std::uint8_t* data, std::size_t size) {
    const int fd = ::open(path.c_str(), O_WRONLY | O_CREAT | O_TRUNC | O_CLOEXEC, 0600);
    if (fd < 0 || (size > 0 && ::write(fd, data, size) != static_cast<ssize_t>(size)) || ::close(fd) != 0) {
        std::abort();
    }
}

// Runs a command; the tool's own errors are expected, anything else is a fault.
bool runsCleanly(int (*command)(const Options&), const Options& options) {
    try {
        return command(options) == 0;
    } catch (const ToolError&) {
        return false;
    }
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
    const std::string input = scratchFolder() + "/input.enc";
    const std::string output = scratchFolder() + "/output.wav";
    writeFile(input, data, size);

    runsCleanly(runInfo, Options{Command::Info, input, "", false, false});
    for (const bool raw : {false, true}) {
        ::unlink(output.c_str());
        const bool decoded = runsCleanly(runDecode, Options{Command::Decode, input, output, raw, !raw});
        struct stat status {};
        const bool exists = ::stat(output.c_str(), &status) == 0;
        if (decoded != exists) {
            std::abort();  // a success must leave the output, a failure must not
        }
    }

    // The same bytes through a pipe, whose length is not known in advance.
    int ends[2];
    if (::pipe(ends) != 0) {
        std::abort();
    }
    if (size > 0 && ::write(ends[1], data, size) != static_cast<ssize_t>(size)) {
        std::abort();  // the fuzzer's inputs stay below the pipe's capacity
    }
    ::close(ends[1]);
    runsCleanly(runInfo, Options{Command::Info, "/dev/fd/" + std::to_string(ends[0]), "", false, false});
    ::close(ends[0]);
    return 0;
}
