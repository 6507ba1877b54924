#pragma once
// Output that appears only when complete: bytes go to a temporary file next to the
// destination, which is renamed over it by commit(). Until then, and if anything fails,
// the destination is untouched and the temporary file is removed. "-" writes straight
// to standard output.

#include <cstddef>
#include <string>

namespace nativeaudio::tools {

class OutputFile {
public:
    // Creates the temporary file (or takes standard output for "-"). Throws ToolError
    // naming the destination when its directory cannot be written.
    static OutputFile create(const std::string& path);

    OutputFile(OutputFile&& other) noexcept;
    OutputFile& operator=(OutputFile&&) = delete;
    OutputFile(const OutputFile&) = delete;
    OutputFile& operator=(const OutputFile&) = delete;
    ~OutputFile();

    // Writes all of data or throws.
    void write(const void* data, std::size_t size);

    // Moves the finished file into place.
    void commit();

    bool isStandardOutput() const { return temporaryPath_.empty(); }
    int descriptor() const { return fd_; }
    const std::string& description() const { return description_; }

private:
    OutputFile(int fd, std::string path, std::string temporaryPath);
    void discard() noexcept;

    int fd_;
    std::string path_;
    std::string temporaryPath_;  // empty for standard output
    std::string description_;
    bool committed_ = false;
};

}  // namespace nativeaudio::tools
