/*
 * Writes output to a temporary file beside the destination and renames it over the destination on
 * commit; a destructor without commit closes and unlinks it. While a temporary exists, its path
 * sits in a fixed buffer, and SIGINT, SIGTERM and SIGHUP handlers unlink it before re-raising the
 * signal. For "-" the temporary path is empty, so commit only marks the file done and discard does
 * nothing.
 */
#include "tools/speechcodec/OutputFile.h"

#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cerrno>
#include <csignal>
#include <cstdlib>
#include <cstring>
#include <filesystem>
#include <utility>
#include <vector>

#include "tools/speechcodec/ToolErrors.h"

namespace nativeaudio::tools {

namespace {

// The temporary file in progress, removed if the process is interrupted. Only one
// output is written at a time.
char pendingTemporary[4096];

// Restores the default action and re-raises, so the process still ends with the status the signal
// itself gives.
extern "C" void removePendingTemporaryAndExit(int signalNumber) {
    if (pendingTemporary[0] != '\0')
        ::unlink(pendingTemporary);
    std::signal(signalNumber, SIG_DFL);
    std::raise(signalNumber);
}

void trackTemporary(const std::string& path) {
    // A path too long for the buffer is not tracked and no handlers are installed; the file still
    // works but stays behind if the process is interrupted.
    if (path.size() >= sizeof pendingTemporary)
        return;
    // The copy includes the terminating null, hence size + 1.
    std::memcpy(pendingTemporary, path.c_str(), path.size() + 1);
    for (int signalNumber : {SIGINT, SIGTERM, SIGHUP}) {
        std::signal(signalNumber, removePendingTemporaryAndExit);
    }
}

void untrackTemporary() {
    pendingTemporary[0] = '\0';
}

// "dir/.name.XXXXXX", in the destination's directory so that rename() stays within
// one file system.
std::string temporaryTemplateFor(const std::string& path) {
    // Example: "out/a.wav" gives "out/.a.wav.XXXXXX"; a bare "a.wav" has an empty parent and gives
    // ".a.wav.XXXXXX" in the current directory.
    const std::filesystem::path destination(path);
    std::string name(".");
    name.append(destination.filename().string()).append(".XXXXXX");
    return (destination.parent_path() / name).string();
}

// mkstemp creates files readable by the owner only; give the result the usual mode.
void applyDefaultMode(int fd) {
    // umask can only be read by setting it, so it is set to 0 and restored at once. With mask 022
    // the file becomes 0644.
    const mode_t mask = ::umask(0);
    ::umask(mask);
    ::fchmod(fd, static_cast<mode_t>(0666 & ~mask));
}

}  // namespace

OutputFile OutputFile::create(const std::string& path) {
    if (path == "-") {
        if (::isatty(STDOUT_FILENO)) {
            throw ToolError("refusing to write binary data to a terminal; redirect standard output");
        }
        return OutputFile(STDOUT_FILENO, path, {});
    }
    std::string pattern = temporaryTemplateFor(path);
    // mkostemp rewrites the X's in place, so it needs a writable, null-terminated buffer rather
    // than the string's data.
    std::vector<char> buffer(pattern.begin(), pattern.end());
    buffer.push_back('\0');
    // O_CLOEXEC keeps the descriptor from leaking into any child process.
    const int fd = ::mkostemp(buffer.data(), O_CLOEXEC);
    if (fd < 0)
        throw systemError("write", describeOutput(path), errno);
    applyDefaultMode(fd);
    std::string temporary(buffer.data());
    // Tracked before any bytes are written, so an interrupt during writing removes the partial
    // file.
    trackTemporary(temporary);
    return OutputFile(fd, path, std::move(temporary));
}

OutputFile::OutputFile(int fd, std::string path, std::string temporaryPath)
    : fd_(fd), path_(std::move(path)), temporaryPath_(std::move(temporaryPath)), description_(describeOutput(path_)) {}

// The source is left with fd -1 and committed true, so its destructor neither closes nor unlinks
// anything.
OutputFile::OutputFile(OutputFile&& other) noexcept
    : fd_(std::exchange(other.fd_, -1)),
      path_(std::move(other.path_)),
      temporaryPath_(std::move(other.temporaryPath_)),
      description_(std::move(other.description_)),
      committed_(std::exchange(other.committed_, true)) {}

OutputFile::~OutputFile() {
    if (!committed_)
        discard();
}

void OutputFile::write(const void* data, std::size_t size) {
    const auto* bytes = static_cast<const unsigned char*>(data);
    // write() may write fewer bytes than asked, so the loop continues from where it stopped; EINTR
    // retries without advancing.
    while (size > 0) {
        const ssize_t n = ::write(fd_, bytes, size);
        if (n < 0) {
            if (errno == EINTR)
                continue;
            throw systemError("write", description_, errno);
        }
        bytes += n;
        size -= static_cast<std::size_t>(n);
    }
}

void OutputFile::commit() {
    if (isStandardOutput()) {
        committed_ = true;
        return;
    }
    // fd_ is cleared before close so that, if close or rename fails, the destructor's discard
    // skips the close and only unlinks the temporary.
    const int fd = std::exchange(fd_, -1);
    if (::close(fd) != 0 || ::rename(temporaryPath_.c_str(), path_.c_str()) != 0) {
        throw systemError("write", description_, errno);
    }
    // After the rename the temporary name no longer exists, so a later signal must not unlink it.
    untrackTemporary();
    committed_ = true;
}

void OutputFile::discard() noexcept {
    if (isStandardOutput())
        return;
    if (fd_ >= 0)
        ::close(fd_);
    ::unlink(temporaryPath_.c_str());
    untrackTemporary();
}

}  // namespace nativeaudio::tools
