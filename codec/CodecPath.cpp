#include "codec/CodecPath.h"

#include <cstdlib>
#include <cstring>

namespace nativeaudio::codec {
namespace {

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

CodecPath activeCodecPath() {
    static const CodecPath path = chooseCodecPath();
    return path;
}

const char* codecPathName(CodecPath path) {
    return path == CodecPath::Avx2 ? "avx2" : "portable";
}

}  // namespace nativeaudio::codec
