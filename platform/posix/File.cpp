#include "platform/File.h"

#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <atomic>
#include <cerrno>
#include <utility>

namespace nativeaudio::platform {

namespace {

constexpr mode_t NewFilePermissions = 0666;  // narrowed by the process umask
constexpr int CreateFlags = O_WRONLY | O_CREAT | O_TRUNC | O_CLOEXEC;
constexpr int ReadFlags = O_RDONLY | O_CLOEXEC;

// A close failure that tests ask for (ScopedCloseFailure); 0 for none.
std::atomic<int> injectedCloseError{0};

int openRetrying(const char* path, int flags) {
    int fd = -1;
    do {
        fd = ::open(path, flags, NewFilePermissions);
    } while (fd < 0 && errno == EINTR);
    return fd;
}

}  // namespace

File::File(int handle, int error, bool written) noexcept : handle_(handle), error_(error), written_(written) {}

ScopedCloseFailure::ScopedCloseFailure(int code) noexcept { injectedCloseError.store(code); }
ScopedCloseFailure::~ScopedCloseFailure() { injectedCloseError.store(0); }

File File::createAlways(const char* path) noexcept {
    if (path == nullptr) {
        return File(-1, EINVAL, false);
    }
    const int fd = openRetrying(path, CreateFlags);
    return File(fd, fd < 0 ? errno : 0, true);
}

File File::openExisting(const char* path) noexcept {
    if (path == nullptr) {
        return File(-1, EINVAL, false);
    }
    const int fd = openRetrying(path, ReadFlags);
    return File(fd, fd < 0 ? errno : 0, false);
}

File::~File() { close(); }

File::File(File&& other) noexcept
    : handle_(std::exchange(other.handle_, -1)),
      error_(std::exchange(other.error_, 0)),
      written_(std::exchange(other.written_, false)) {}

File& File::operator=(File&& other) noexcept {
    if (this != &other) {
        close();
        handle_ = std::exchange(other.handle_, -1);
        error_ = std::exchange(other.error_, 0);
        written_ = std::exchange(other.written_, false);
    }
    return *this;
}

bool File::isOpen() const noexcept { return handle_ >= 0; }

std::optional<std::size_t> File::read(void* buffer, std::size_t size) noexcept {
    if (!isOpen()) {
        error_ = EBADF;
        return std::nullopt;
    }
    auto* bytes = static_cast<char*>(buffer);
    std::size_t done = 0;
    while (done < size) {
        const ssize_t n = ::read(static_cast<int>(handle_), bytes + done, size - done);
        if (n == 0) {
            break;  // end of file
        }
        if (n < 0) {
            if (errno == EINTR) {
                continue;
            }
            error_ = errno;
            return std::nullopt;
        }
        done += static_cast<std::size_t>(n);
    }
    return done;
}

bool File::write(const void* buffer, std::size_t size) noexcept {
    if (!isOpen()) {
        error_ = EBADF;
        return false;
    }
    const auto* bytes = static_cast<const char*>(buffer);
    std::size_t done = 0;
    while (done < size) {
        const ssize_t n = ::write(static_cast<int>(handle_), bytes + done, size - done);
        if (n < 0) {
            if (errno == EINTR) {
                continue;
            }
            error_ = errno;
            return false;
        }
        done += static_cast<std::size_t>(n);
    }
    return true;
}

int File::error() const noexcept { return error_; }

bool File::close() noexcept {
    if (handle_ < 0) {
        return true;
    }
    // close() is not retried on EINTR: the descriptor is gone either way on Linux.
    const int result = ::close(std::exchange(handle_, -1));
    const int injected = written_ ? injectedCloseError.load() : 0;
    if (result < 0 || injected != 0) {
        error_ = injected != 0 ? injected : errno;
        return false;
    }
    return true;
}

}  // namespace nativeaudio::platform
