#pragma once
// A file or standard input opened for reading bytes.

#include <cstddef>
#include <cstdint>
#include <optional>
#include <string>
#include <vector>

namespace nativeaudio::tools {

class InputFile {
public:
    // Opens path for reading, or standard input for "-". Throws ToolError naming the
    // file and the reason (missing, unreadable, a directory).
    static InputFile open(const std::string& path);

    InputFile(InputFile&& other) noexcept;
    InputFile& operator=(InputFile&&) = delete;
    InputFile(const InputFile&) = delete;
    InputFile& operator=(const InputFile&) = delete;
    ~InputFile();

    // Reads up to size bytes; fewer only at the end of the input. Throws on a read error.
    std::size_t read(void* data, std::size_t size);

    // Reads everything that is left.
    std::vector<std::uint8_t> readAll();

    // Size in bytes when the input is a regular file; unknown for pipes and terminals.
    std::optional<std::uint64_t> size() const { return size_; }
    bool isRegularFile() const { return size_.has_value(); }

    int descriptor() const { return fd_; }
    const std::string& description() const { return description_; }

private:
    InputFile(int fd, bool owned, std::optional<std::uint64_t> size, std::string description);

    int fd_;
    bool owned_;
    std::optional<std::uint64_t> size_;
    std::string description_;
};

}  // namespace nativeaudio::tools
