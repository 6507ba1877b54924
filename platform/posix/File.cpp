#include "platform/File.h"

#include <fcntl.h>
#include <poll.h>
#include <pthread.h>
#include <signal.h>
#include <sys/stat.h>
#include <unistd.h>

#include <algorithm>
#include <atomic>
#include <cerrno>
#include <utility>

namespace nativeaudio::platform {

namespace {

constexpr mode_t NewFilePermissions = 0666;  // narrowed by the process umask
constexpr int CreateFlags = O_WRONLY | O_CREAT | O_TRUNC | O_CLOEXEC;
constexpr int ReadFlags = O_RDONLY | O_CLOEXEC;
// A read that can be cancelled looks at its cancel event this often while it waits for data.
constexpr int CancelCheckMs = 20;

// A close failure that tests ask for (ScopedCloseFailure); 0 for none.
std::atomic<int> injectedCloseError{0};
// A write limit that tests ask for (ScopedWriteLimit); the code 0 for none.
std::atomic<std::uint64_t> injectedWriteLimit{0};
std::atomic<int> injectedWriteError{0};

int openRetrying(const char* path, int flags) {
    // Opened without blocking: a FIFO with no process at its other end would
    // otherwise hold the opener for ever (for writing the open fails with
    // ENXIO instead, for reading it succeeds and the first read finds the end).
    // Transfers block as usual afterwards.
    int fd = -1;
    do {
        fd = ::open(path, flags | O_NONBLOCK, NewFilePermissions);
    } while (fd < 0 && errno == EINTR);
    if (fd < 0) {
        return fd;
    }
    const int status = ::fcntl(fd, F_GETFL);
    if (status < 0 || ::fcntl(fd, F_SETFL, status & ~O_NONBLOCK) < 0) {
        const int error = errno;
        ::close(fd);
        errno = error;
        return -1;
    }
    return fd;
}

// Writes with SIGPIPE held back on this thread: a pipe whose reader has gone
// makes the write fail with EPIPE instead of ending the process. A SIGPIPE
// raised meanwhile is taken off this thread before it is unblocked.
ssize_t writeWithoutSigpipe(int fd, const char* bytes, std::size_t size) {
    sigset_t pipeSignal;
    sigset_t previous;
    ::sigemptyset(&pipeSignal);
    ::sigaddset(&pipeSignal, SIGPIPE);
    const bool blocked = ::pthread_sigmask(SIG_BLOCK, &pipeSignal, &previous) == 0;
    const ssize_t written = ::write(fd, bytes, size);
    const int error = errno;
    if (blocked) {
        if (written < 0 && error == EPIPE && !::sigismember(&previous, SIGPIPE)) {
            const timespec noWait{0, 0};
            while (::sigtimedwait(&pipeSignal, nullptr, &noWait) < 0 && errno == EINTR) {
            }
        }
        ::pthread_sigmask(SIG_SETMASK, &previous, nullptr);
    }
    errno = error;
    return written;
}

// Reads what `fd` has now, at most `size` bytes: the count, 0 at the end, or
// -1 with errno set. While the descriptor has no data yet (a pipe whose writer
// is slow) it waits for some in slices of CancelCheckMs, and gives up with
// ECANCELED once `cancel` is signalled. The descriptor is non-blocking for the
// call: a FIFO whose writer never came reports its end only to a read.
ssize_t readUnlessCancelled(int fd, char* bytes, std::size_t size, Event& cancel) noexcept {
    const int status = ::fcntl(fd, F_GETFL);
    if (status < 0 || ::fcntl(fd, F_SETFL, status | O_NONBLOCK) < 0) {
        return -1;
    }
    ssize_t n = -1;
    for (;;) {
        n = ::read(fd, bytes, size);
        if (n >= 0 || (errno != EAGAIN && errno != EINTR)) {
            break;
        }
        if (cancel.wait(0) != WaitResult::TimedOut) {
            errno = ECANCELED;
            break;
        }
        pollfd watched{fd, POLLIN, 0};
        ::poll(&watched, 1, CancelCheckMs);
    }
    const int error = errno;
    ::fcntl(fd, F_SETFL, status);
    errno = error;
    return n;
}

}  // namespace

File::File(std::intptr_t handle, int error, bool written) noexcept
    : handle_(handle), error_(error), written_(written) {}

ScopedCloseFailure::ScopedCloseFailure(int code) noexcept {
    injectedCloseError.store(code);
}
ScopedCloseFailure::~ScopedCloseFailure() {
    injectedCloseError.store(0);
}

ScopedWriteLimit::ScopedWriteLimit(std::uint64_t limit, int code) noexcept {
    injectedWriteLimit.store(limit);
    injectedWriteError.store(code);
}
ScopedWriteLimit::~ScopedWriteLimit() {
    injectedWriteError.store(0);
}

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

File::~File() {
    close();
}

File::File(File&& other) noexcept
    : handle_(std::exchange(other.handle_, -1)),
      error_(std::exchange(other.error_, 0)),
      written_(std::exchange(other.written_, false)),
      bytesWritten_(std::exchange(other.bytesWritten_, 0)) {}

File& File::operator=(File&& other) noexcept {
    if (this != &other) {
        close();
        handle_ = std::exchange(other.handle_, -1);
        error_ = std::exchange(other.error_, 0);
        written_ = std::exchange(other.written_, false);
        bytesWritten_ = std::exchange(other.bytesWritten_, 0);
    }
    return *this;
}

bool File::isOpen() const noexcept {
    return handle_ >= 0;
}

std::optional<std::size_t> File::read(void* buffer, std::size_t size, Event* cancel) noexcept {
    if (!isOpen()) {
        error_ = EBADF;
        return std::nullopt;
    }
    auto* bytes = static_cast<char*>(buffer);
    std::size_t done = 0;
    while (done < size) {
        const auto fd = static_cast<int>(handle_);
        const ssize_t n = cancel != nullptr ? readUnlessCancelled(fd, bytes + done, size - done, *cancel)
                                            : ::read(fd, bytes + done, size - done);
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
    const int limitError = injectedWriteError.load();
    std::size_t allowed = size;
    if (limitError != 0) {
        const std::uint64_t limit = injectedWriteLimit.load();
        allowed = static_cast<std::size_t>(std::min<std::uint64_t>(size, limit - std::min(limit, bytesWritten_)));
    }
    std::size_t done = 0;
    while (done < allowed) {
        const ssize_t n = writeWithoutSigpipe(static_cast<int>(handle_), bytes + done, allowed - done);
        if (n < 0) {
            if (errno == EINTR) {
                continue;
            }
            error_ = errno;
            return false;
        }
        done += static_cast<std::size_t>(n);
        bytesWritten_ += static_cast<std::uint64_t>(n);
    }
    if (allowed < size) {
        error_ = limitError;
        return false;
    }
    return true;
}

bool File::truncate(std::uint64_t length) noexcept {
    if (!isOpen()) {
        error_ = EBADF;
        return false;
    }
    const auto fd = static_cast<int>(handle_);
    if (::ftruncate(fd, static_cast<off_t>(length)) != 0 || ::lseek(fd, static_cast<off_t>(length), SEEK_SET) < 0) {
        error_ = errno;
        return false;
    }
    bytesWritten_ = length;
    return true;
}

int File::error() const noexcept {
    return error_;
}

bool File::close() noexcept {
    if (handle_ < 0) {
        return true;
    }
    // close() is not retried on EINTR: the descriptor is gone either way on Linux.
    const int result = ::close(static_cast<int>(std::exchange(handle_, std::intptr_t{-1})));
    const int injected = written_ ? injectedCloseError.load() : 0;
    if (result < 0 || injected != 0) {
        error_ = injected != 0 ? injected : errno;
        return false;
    }
    return true;
}

}  // namespace nativeaudio::platform
