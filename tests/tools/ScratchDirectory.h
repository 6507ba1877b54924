#pragma once
// A fresh temporary directory, removed with everything in it at the end of a test.

#include <filesystem>
#include <set>
#include <string>

namespace nativeaudio::tools::testing {

class ScratchDirectory {
public:
    ScratchDirectory();
    ScratchDirectory(const ScratchDirectory&) = delete;
    ScratchDirectory& operator=(const ScratchDirectory&) = delete;
    ~ScratchDirectory();

    const std::filesystem::path& path() const { return path_; }
    std::filesystem::path operator/(const std::string& name) const { return path_ / name; }

    // Paths of everything inside, relative to it, hidden entries included.
    std::set<std::string> entries() const;

private:
    std::filesystem::path path_;
};

}  // namespace nativeaudio::tools::testing
