#pragma once
// The far ends of the private sound server for the Windows tests: wine-far-end.sh run on
// the Linux side (Wine starts a Unix program named by its path), which plays into the
// microphone sink, records the speaker sink or kills the server. The script reports
// through marker files in a folder that both sides see (drive Z: is the Unix root).

#include <cstdint>
#include <filesystem>
#include <string>

namespace nativeaudio::jnihost::testing {

class WineFarEnd {
public:
    // `folder` is a Windows path on drive Z:, e.g. Z:\tmp\x.
    explicit WineFarEnd(std::filesystem::path folder) : folder_(std::move(folder)) {}

    // Starts `wine-far-end.sh command FOLDER [file]`; false if Wine could not start it.
    bool start(const std::string& command, const std::filesystem::path& file = {});
    // True once the script created `marker` in the folder, within `timeoutMs`.
    bool waitFor(const std::string& marker, std::uint32_t timeoutMs) const;
    // Creates `marker` in the folder for the script to see.
    void mark(const std::string& marker) const;

private:
    std::filesystem::path folder_;
};

// The Unix path of a Windows path on drive Z:.
std::string unixPathOf(const std::filesystem::path& path);

}  // namespace nativeaudio::jnihost::testing
