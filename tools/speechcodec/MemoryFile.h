#pragma once
// A growable in-memory file that libsndfile reads and writes through its virtual I/O,
// for standard input and output, which cannot seek.

#include <sndfile.h>

#include <cstdint>
#include <vector>

namespace nativeaudio::tools {

struct MemoryFile {
    std::vector<std::uint8_t> bytes;
    sf_count_t position = 0;
};

// Callbacks whose user data is a MemoryFile*.
SF_VIRTUAL_IO* memoryFileIo();

}  // namespace nativeaudio::tools
