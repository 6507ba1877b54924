/*
 * Wraps a POSIX file descriptor for reading: either a path opened here, or standard input for "-".
 * Opening records the size of regular files, which callers use for progress and frame counts, and
 * refuses directories. The object closes only descriptors it opened itself, and moving it hands
 * that ownership over.
 */
#include "tools/speechcodec/InputFile.h"

#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cerrno>
#include <utility>

#include "tools/speechcodec/ToolErrors.h"

namespace nativeaudio::tools {

namespace {

// Regular files report their size; directories are refused, since read() on them fails
// only later and with a less helpful message.
std::optional<std::uint64_t> regularFileSize(int fd, const std::string& description) {
    struct stat st {};
    if (::fstat(fd, &st) != 0)
        throw systemError("open", description, errno);
    if (S_ISDIR(st.st_mode))
        throw systemError("open", description, EISDIR);
    if (!S_ISREG(st.st_mode))
        return std::nullopt;
    return static_cast<std::uint64_t>(st.st_size);
}

}  // namespace

InputFile InputFile::open(const std::string& path) {
    const std::string description = describeInput(path);
    if (path == "-") {
        // Standard input is not owned, so destruction leaves it open; its size is known when it is
        // redirected from a regular file.
        return InputFile(STDIN_FILENO, false, regularFileSize(STDIN_FILENO, description), description);
    }
    const int fd = ::open(path.c_str(), O_RDONLY | O_CLOEXEC);
    if (fd < 0)
        throw systemError("open", description, errno);
    // If the stat check throws, no InputFile owns the descriptor yet, so it is closed here before
    // rethrowing.
    try {
        return InputFile(fd, true, regularFileSize(fd, description), description);
    } catch (...) {
        ::close(fd);
        throw;
    }
}

InputFile::InputFile(int fd, bool owned, std::optional<std::uint64_t> size, std::string description)
    : fd_(fd), owned_(owned), size_(size), description_(std::move(description)) {}

// The moved-from object keeps fd -1 and no ownership, so its destructor closes nothing.
InputFile::InputFile(InputFile&& other) noexcept
    : fd_(std::exchange(other.fd_, -1)),
      owned_(std::exchange(other.owned_, false)),
      size_(other.size_),
      description_(std::move(other.description_)) {}

InputFile::~InputFile() {
    if (owned_)
        ::close(fd_);
}

std::size_t InputFile::read(void* data, std::size_t size) {
    auto* bytes = static_cast<unsigned char*>(data);
    std::size_t done = 0;
    while (done < size) {
        const ssize_t n = ::read(fd_, bytes + done, size - done);
        // A zero read is end of input; short reads are otherwise retried, so fewer bytes than
        // asked come back only at the end.
        if (n == 0)
            break;
        if (n < 0) {
            if (errno == EINTR)
                continue;
            throw systemError("read", description_, errno);
        }
        done += static_cast<std::size_t>(n);
    }
    return done;
}

std::vector<std::uint8_t> InputFile::readAll() {
    constexpr std::size_t ChunkBytes = 1 << 16;
    std::vector<std::uint8_t> data;
    for (;;) {
        const std::size_t used = data.size();
        data.resize(used + ChunkBytes);
        const std::size_t n = read(data.data() + used, ChunkBytes);
        data.resize(used + n);
        // A chunk left partly empty means the input has ended, because read returns short only
        // there.
        if (n < ChunkBytes)
            return data;
    }
}

}  // namespace nativeaudio::tools
