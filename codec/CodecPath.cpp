#include "codec/CodecPath.h"

#include <atomic>
#include <cstdlib>
#include <cstring>

namespace nativeaudio::codec {
namespace {

constexpr int NotChosen = -1;

bool processorHasAvx2() {
#if defined(NATIVEAUDIO_HAVE_AVX2_PATH)
    __builtin_cpu_init();
    return __builtin_cpu_supports("avx2") != 0;
#else
    return false;
#endif
}

CodecPath chooseCodecPath() {
    const char* forced = std::getenv("NATIVEAUDIO_CODEC_PATH");
    if (forced != nullptr && std::strcmp(forced, codecPathName(CodecPath::Portable)) == 0) {
        return CodecPath::Portable;
    }
    return processorHasAvx2() ? CodecPath::Avx2 : CodecPath::Portable;
}

}  // namespace

// Chosen on first use. An atomic that is constant-initialised needs no guard (and so no C++
// runtime); two threads that choose at once choose the same.
CodecPath activeCodecPath() {
    static std::atomic<int> chosen{NotChosen};
    int path = chosen.load(std::memory_order_relaxed);
    if (path == NotChosen) {
        path = static_cast<int>(chooseCodecPath());
        chosen.store(path, std::memory_order_relaxed);
    }
    return static_cast<CodecPath>(path);
}

const char* codecPathName(CodecPath path) {
    return path == CodecPath::Avx2 ? "avx2" : "portable";
}

}  // namespace nativeaudio::codec
