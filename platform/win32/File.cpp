#include "platform/File.h"

#include <windows.h>

#include <algorithm>
#include <atomic>
#include <utility>

#include "platform/win32/WideText.h"

// Files go through the wide Win32 functions: the name's characters reach the
// file system whatever the code page, and the bytes are never translated
// (no text mode).

namespace nativeaudio::platform {

namespace {

constexpr std::intptr_t NotOpen = -1;  // INVALID_HANDLE_VALUE
// A close failure that tests ask for (ScopedCloseFailure); 0 for none.
std::atomic<int> injectedCloseError{0};
// A write limit that tests ask for (ScopedWriteLimit); the code 0 for none.
std::atomic<std::uint64_t> injectedWriteLimit{0};
std::atomic<int> injectedWriteError{0};
// Transfers are split so that each call's count fits a DWORD.
constexpr std::size_t LargestTransfer = 1u << 30;
// A read that can be cancelled looks at its cancel event this often while a pipe is empty.
constexpr std::uint32_t CancelCheckMs = 20;

HANDLE handleOf(std::intptr_t handle) {
    return reinterpret_cast<HANDLE>(handle);
}

// Opens `path` (UTF-8) and returns the handle or NotOpen with the error code.
std::pair<std::intptr_t, int> openFile(const char* path, DWORD access, DWORD sharing, DWORD disposition) {
    if (path == nullptr) {
        return {NotOpen, ERROR_INVALID_PARAMETER};
    }
    const auto wide = win32::wideFromUtf8(path);
    if (!wide) {
        return {NotOpen, ERROR_NO_UNICODE_TRANSLATION};
    }
    const HANDLE handle =
        ::CreateFileW(wide->c_str(), access, sharing, nullptr, disposition, FILE_ATTRIBUTE_ARCHIVE, nullptr);
    if (handle == INVALID_HANDLE_VALUE) {
        return {NotOpen, static_cast<int>(::GetLastError())};
    }
    return {reinterpret_cast<std::intptr_t>(handle), 0};
}

// A pipe's reader waits until data is there (or the pipe is broken, which the
// read then reports), looking at `cancel` between waits of CancelCheckMs; a
// disk file always has its data. False when cancelled.
bool awaitPipeInput(HANDLE handle, Event& cancel) noexcept {
    if (::GetFileType(handle) != FILE_TYPE_PIPE) {
        return true;
    }
    for (;;) {
        DWORD available = 0;
        if (!::PeekNamedPipe(handle, nullptr, 0, nullptr, &available, nullptr) || available > 0) {
            return true;
        }
        if (cancel.wait(CancelCheckMs) != WaitResult::TimedOut) {
            return false;
        }
    }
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
    // No sharing while the recording is written.
    const auto [handle, error] = openFile(path, GENERIC_WRITE, 0, CREATE_ALWAYS);
    return File(handle, error, true);
}

File File::openExisting(const char* path) noexcept {
    const auto [handle, error] = openFile(path, GENERIC_READ, FILE_SHARE_READ, OPEN_EXISTING);
    return File(handle, error, false);
}

File::~File() {
    close();
}

File::File(File&& other) noexcept
    : handle_(std::exchange(other.handle_, NotOpen)),
      error_(std::exchange(other.error_, 0)),
      written_(std::exchange(other.written_, false)),
      bytesWritten_(std::exchange(other.bytesWritten_, 0)) {}

File& File::operator=(File&& other) noexcept {
    if (this != &other) {
        close();
        handle_ = std::exchange(other.handle_, NotOpen);
        error_ = std::exchange(other.error_, 0);
        written_ = std::exchange(other.written_, false);
        bytesWritten_ = std::exchange(other.bytesWritten_, 0);
    }
    return *this;
}

bool File::isOpen() const noexcept {
    return handle_ != NotOpen;
}

std::optional<std::size_t> File::read(void* buffer, std::size_t size, Event* cancel) noexcept {
    if (!isOpen()) {
        error_ = ERROR_INVALID_HANDLE;
        return std::nullopt;
    }
    auto* bytes = static_cast<char*>(buffer);
    std::size_t done = 0;
    while (done < size) {
        if (cancel != nullptr && !awaitPipeInput(handleOf(handle_), *cancel)) {
            error_ = ERROR_OPERATION_ABORTED;
            return std::nullopt;
        }
        const DWORD request = static_cast<DWORD>(std::min(size - done, LargestTransfer));
        DWORD got = 0;
        if (!::ReadFile(handleOf(handle_), bytes + done, request, &got, nullptr)) {
            error_ = static_cast<int>(::GetLastError());
            return std::nullopt;
        }
        if (got == 0) {
            break;  // end of file
        }
        done += got;
    }
    return done;
}

bool File::write(const void* buffer, std::size_t size) noexcept {
    if (!isOpen()) {
        error_ = ERROR_INVALID_HANDLE;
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
        const DWORD request = static_cast<DWORD>(std::min(allowed - done, LargestTransfer));
        DWORD written = 0;
        if (!::WriteFile(handleOf(handle_), bytes + done, request, &written, nullptr)) {
            error_ = static_cast<int>(::GetLastError());
            return false;
        }
        if (written == 0) {
            error_ = ERROR_WRITE_FAULT;  // no progress: give up rather than spin
            return false;
        }
        done += written;
        bytesWritten_ += written;
    }
    if (allowed < size) {
        error_ = limitError;
        return false;
    }
    return true;
}

bool File::truncate(std::uint64_t length) noexcept {
    if (!isOpen()) {
        error_ = ERROR_INVALID_HANDLE;
        return false;
    }
    LARGE_INTEGER position;
    position.QuadPart = static_cast<LONGLONG>(length);
    if (!::SetFilePointerEx(handleOf(handle_), position, nullptr, FILE_BEGIN) || !::SetEndOfFile(handleOf(handle_))) {
        error_ = static_cast<int>(::GetLastError());
        return false;
    }
    bytesWritten_ = length;
    return true;
}

int File::error() const noexcept {
    return error_;
}

bool File::close() noexcept {
    if (!isOpen()) {
        return true;
    }
    const bool closed = ::CloseHandle(handleOf(std::exchange(handle_, NotOpen))) != 0;
    const int injected = written_ ? injectedCloseError.load() : 0;
    if (!closed || injected != 0) {
        error_ = injected != 0 ? injected : static_cast<int>(::GetLastError());
        return false;
    }
    return true;
}

}  // namespace nativeaudio::platform
