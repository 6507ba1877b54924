/*
 * Implements libsndfile's virtual I/O over a MemoryFile passed as user data: reads copy from
 * `bytes` at `position`, writes overwrite there and grow the vector, and seek and tell move or
 * report `position`. The callback table is a single static instance shared by every caller, so all
 * per-file state lives in the MemoryFile.
 */
#include "tools/speechcodec/MemoryFile.h"

#include <algorithm>
#include <cstring>

namespace nativeaudio::tools {

namespace {

MemoryFile& fileOf(void* userData) {
    return *static_cast<MemoryFile*>(userData);
}

sf_count_t sizeOf(const MemoryFile& file) {
    return static_cast<sf_count_t>(file.bytes.size());
}

sf_count_t fileLength(void* userData) {
    return sizeOf(fileOf(userData));
}

// SEEK_SET keeps base 0. The position may move past the end: a later read then returns 0, and a
// later write grows the vector, zero-filling the gap.
sf_count_t seek(sf_count_t offset, int whence, void* userData) {
    MemoryFile& file = fileOf(userData);
    sf_count_t base = 0;
    if (whence == SEEK_CUR)
        base = file.position;
    if (whence == SEEK_END)
        base = sizeOf(file);
    const sf_count_t target = base + offset;
    if (target < 0)
        return -1;
    file.position = target;
    return target;
}

sf_count_t read(void* data, sf_count_t count, void* userData) {
    MemoryFile& file = fileOf(userData);
    // Clamped to 0 when the position lies past the end, so a read there returns 0 instead of
    // copying from a negative count.
    const sf_count_t available = std::max<sf_count_t>(0, sizeOf(file) - file.position);
    const sf_count_t n = std::min(count, available);
    if (n <= 0)
        return 0;
    std::memcpy(data, file.bytes.data() + file.position, static_cast<std::size_t>(n));
    file.position += n;
    return n;
}

sf_count_t write(const void* data, sf_count_t count, void* userData) {
    MemoryFile& file = fileOf(userData);
    if (count <= 0)
        return 0;
    // Example: size 10, position 12, count 3 gives end 15; bytes 10 and 11 become zero and 12 to
    // 14 take the data.
    const sf_count_t end = file.position + count;
    if (end > sizeOf(file))
        file.bytes.resize(static_cast<std::size_t>(end));
    std::memcpy(file.bytes.data() + file.position, data, static_cast<std::size_t>(count));
    file.position = end;
    return count;
}

sf_count_t tell(void* userData) {
    return fileOf(userData).position;
}

SF_VIRTUAL_IO callbacks{fileLength, seek, read, write, tell};

}  // namespace

SF_VIRTUAL_IO* memoryFileIo() {
    return &callbacks;
}

}  // namespace nativeaudio::tools
