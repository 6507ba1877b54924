#pragma once

#include <cstddef>
#include <optional>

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
    std::optional<std::size_t> read(void* buffer, std::size_t size) noexcept;

    // Writes all size bytes. False on failure (see error()).
    bool write(const void* buffer, std::size_t size) noexcept;

    // The system error code of the last failure on this file, 0 if none.
    int error() const noexcept;

    // Closes the file. False when the system reports a failure (for a written
    // file: its last data may not have reached the disk; see error()). The
    // file is closed either way; closing a closed file succeeds.
    bool close() noexcept;

private:
    File(int handle, int error, bool written) noexcept;
    int handle_ = -1;
    int error_ = 0;
    bool written_ = false;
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

}  // namespace nativeaudio::platform
