#pragma once
// Which frames decode takes as lost (to conceal them, as a receiver would): each frame with
// a given chance, drawn from a seeded generator so that a run can be repeated, and the
// frames that a list names.

#include <cstdint>
#include <random>
#include <set>
#include <string>

namespace nativeaudio::tools {

class LostFrames {
public:
    // percent from 0 to 100; `listed` holds frame numbers counted from 0.
    LostFrames(double percent, std::uint32_t seed, std::set<std::uint64_t> listed);

    // Whether the next frame of the stream is lost; called once per frame, in order. The
    // random draw is made for every frame, listed or not, so that the random losses of a
    // seed do not depend on the list.
    bool nextIsLost();

private:
    std::mt19937 generator_;
    std::uint64_t threshold_;  // a draw below it (of 2^32) loses the frame
    std::set<std::uint64_t> listed_;
    std::uint64_t next_ = 0;
};

// Reads a list of lost frames: frame numbers counted from 0 and ranges "first-last",
// separated by white space or commas; '#' starts a comment that runs to the end of the line.
// Throws ToolError when the file cannot be read or holds anything else.
std::set<std::uint64_t> readLostFrameList(const std::string& path);

}  // namespace nativeaudio::tools
