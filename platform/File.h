#pragma once

#include <cstddef>
#include <cstdint>
#include <optional>

#include "platform/Event.h"

namespace nativeaudio::platform {

// A synchronous file. Move-only; the destructor closes it.
//
// A failed open leaves an object that is not open and whose error() tells
// why; systemErrorText(error()) gives the system's words for it.
class File {
public:
    // Creates the file, or truncates an existing one, for writing.
    static File createAlways(const char* path) noexcept;
    // Opens an existing file for reading. Other readers may open it too.
    static File openExisting(const char* path) noexcept;

    File() noexcept = default;
    ~File();
    File(File&& other) noexcept;
    File& operator=(File&& other) noexcept;
    File(const File&) = delete;
    File& operator=(const File&) = delete;

    bool isOpen() const noexcept;

    // Reads up to size bytes. Returns the count read (fewer than size only at
    // the end of the file, 0 at its end), or nothing on failure (see error()).
    // A wait for data that has not come yet (a pipe whose writer is slow)
    // ends once `cancel`, when given, is signalled: nothing is returned then,
    // and error() is the system's "cancelled" code.
    std::optional<std::size_t> read(void* buffer, std::size_t size, Event* cancel = nullptr) noexcept;

    // Writes all size bytes. False on failure (see error()); part of them
    // may have been written then (a full disk): see bytesWritten().
    bool write(const void* buffer, std::size_t size) noexcept;

    // Bytes this object has written to the file since it was created.
    [[nodiscard]] std::uint64_t bytesWritten() const noexcept { return bytesWritten_; }

    // Cuts a written file back to its first `length` bytes; later writes go
    // on from there. False on failure (see error()).
    bool truncate(std::uint64_t length) noexcept;

    // The system error code of the last failure on this file, 0 if none.
    int error() const noexcept;

    // Closes the file. False when the system reports a failure (for a written
    // file: its last data may not have reached the disk; see error()). The
    // file is closed either way; closing a closed file succeeds.
    bool close() noexcept;

private:
    // A file descriptor on POSIX, a HANDLE on Windows; -1 when not open.
    File(std::intptr_t handle, int error, bool written) noexcept;
    std::intptr_t handle_ = -1;
    int error_ = 0;
    bool written_ = false;
    std::uint64_t bytesWritten_ = 0;
};

// For tests: while it lives, closing any file opened for writing fails with
// the system error `code` (the file is closed all the same).
class ScopedCloseFailure {
public:
    explicit ScopedCloseFailure(int code) noexcept;
    ~ScopedCloseFailure();
    ScopedCloseFailure(const ScopedCloseFailure&) = delete;
    ScopedCloseFailure& operator=(const ScopedCloseFailure&) = delete;
};

// For tests: while it lives, each file opened for writing takes at most
// `limit` bytes; a write beyond them writes what fits and fails with the
// system error `code`, as on a full disk.
class ScopedWriteLimit {
public:
    ScopedWriteLimit(std::uint64_t limit, int code) noexcept;
    ~ScopedWriteLimit();
    ScopedWriteLimit(const ScopedWriteLimit&) = delete;
    ScopedWriteLimit& operator=(const ScopedWriteLimit&) = delete;
};

}  // namespace nativeaudio::platform
