/*
 * Decides which decoded frames count as lost. Each frame gets a seeded mt19937 draw compared with
 * a threshold, and frame numbers read from a list file are added on top. nextIsLost must be called
 * once per frame in stream order, since the frame counter and the generator both advance on every
 * call.
 */
#include "tools/speechcodec/LostFrames.h"

#include <cerrno>
#include <charconv>
#include <fstream>
#include <sstream>
#include <utility>

#include "tools/speechcodec/ToolErrors.h"

namespace nativeaudio::tools {

namespace {

constexpr double DrawRange = 4294967296.0;  // 2^32: mt19937 draws 32-bit numbers
constexpr std::uint64_t MaxRangeLength = 1u << 24;

std::uint64_t frameNumber(const std::string& text, const std::string& item, const std::string& path) {
    std::uint64_t value = 0;
    const auto [end, error] = std::from_chars(text.data(), text.data() + text.size(), value);
    if (text.empty() || error != std::errc() || end != text.data() + text.size()) {
        throw ToolError(path + ": '" + item + "' is not a frame number or a range first-last");
    }
    return value;
}

void addItem(std::set<std::uint64_t>& frames, const std::string& item, const std::string& path) {
    // Only the first dash splits the item, so "3-4-5" fails because "4-5" is not a number.
    const std::size_t dash = item.find('-');
    if (dash == std::string::npos) {
        frames.insert(frameNumber(item, item, path));
        return;
    }
    const std::uint64_t first = frameNumber(item.substr(0, dash), item, path);
    const std::uint64_t last = frameNumber(item.substr(dash + 1), item, path);
    // Besides reversed ranges such as "5-3", a range may span at most 2^24 frames.
    if (last < first || last - first >= MaxRangeLength)
        throw ToolError(path + ": '" + item + "' is not a range");
    for (std::uint64_t frame = first; frame <= last; ++frame)
        frames.insert(frame);
}

}  // namespace

LostFrames::LostFrames(double percent, std::uint32_t seed, std::set<std::uint64_t> listed)
    : generator_(seed),
      threshold_(static_cast<std::uint64_t>(percent / 100.0 * DrawRange)),
      listed_(std::move(listed)) {}

bool LostFrames::nextIsLost() {
    // The draw is made even for listed frames, so a given seed loses the same random frames with
    // or without a list.
    const bool drawn = generator_() < threshold_;
    return listed_.count(next_++) > 0 || drawn;
}

std::set<std::uint64_t> readLostFrameList(const std::string& path) {
    std::ifstream file(path);
    if (!file)
        throw systemError("open", describeInput(path), errno);
    std::set<std::uint64_t> frames;
    std::string line;
    while (std::getline(file, line)) {
        // Text after '#' is dropped and commas become spaces, so items may be separated by commas,
        // spaces or lines.
        line = line.substr(0, line.find('#'));
        for (char& c : line) {
            if (c == ',')
                c = ' ';
        }
        std::istringstream items(line);
        std::string item;
        while (items >> item)
            addItem(frames, item, path);
    }
    if (file.bad())
        throw systemError("read", describeInput(path), errno);
    return frames;
}

}  // namespace nativeaudio::tools
