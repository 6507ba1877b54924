#pragma once
// Progress of a long conversion on standard error, only when that is a terminal.

#include <cstdint>
#include <optional>
#include <string>

namespace nativeaudio::tools {

class Progress {
public:
    // action names the work ("encoding"); totalSamples is the expected amount of 16 kHz
    // audio, if known.
    Progress(std::string action, std::optional<std::uint64_t> totalSamples);
    Progress(const Progress&) = delete;
    Progress& operator=(const Progress&) = delete;
    ~Progress();

    // Records that another count samples of audio have been processed.
    void advance(std::uint64_t count);

    // Shows the final state, if progress was shown at all.
    void finish();

private:
    void show();
    void endLine();

    std::string action_;
    std::optional<std::uint64_t> total_;
    bool enabled_;
    bool shown_ = false;
    std::uint64_t done_ = 0;
    std::uint64_t lastShownStep_ = 0;
};

}  // namespace nativeaudio::tools
