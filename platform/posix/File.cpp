#include "platform/File.h"

#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cerrno>
#include <utility>

namespace nativeaudio::platform {

namespace {

constexpr mode_t NewFilePermissions = 0666;  // narrowed by the process umask
constexpr int CreateFlags = O_WRONLY | O_CREAT | O_TRUNC | O_CLOEXEC;
constexpr int ReadFlags = O_RDONLY | O_CLOEXEC;

int openRetrying(const char* path, int flags) {
    int fd = -1;
    do {
        fd = ::open(path, flags, NewFilePermissions);
    } while (fd < 0 && errno == EINTR);
    return fd;
}

}  // namespace

File::File(std::intptr_t handle, int error) noexcept : handle_(handle), error_(error) {}

File File::createAlways(const char* path) noexcept {
    if (path == nullptr) {
        return File(-1, EINVAL);
    }
    const int fd = openRetrying(path, CreateFlags);
    return File(fd, fd < 0 ? errno : 0);
}

File File::openExisting(const char* path) noexcept {
    if (path == nullptr) {
        return File(-1, EINVAL);
    }
    const int fd = openRetrying(path, ReadFlags);
    return File(fd, fd < 0 ? errno : 0);
}

File::~File() { close(); }

File::File(File&& other) noexcept
    : handle_(std::exchange(other.handle_, -1)), error_(std::exchange(other.error_, 0)) {}

File& File::operator=(File&& other) noexcept {
    if (this != &other) {
        close();
        handle_ = std::exchange(other.handle_, -1);
        error_ = std::exchange(other.error_, 0);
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

void File::close() noexcept {
    if (handle_ >= 0) {
        ::close(static_cast<int>(handle_));
        handle_ = -1;
    }
}

}  // namespace nativeaudio::platform
