#pragma once
// Which implementation of the codec's independent sums runs: the portable one, or one that
// advances four sums per AVX2 instruction. Both add every sum's terms in the same order with
// the same operations (no fused multiply-add), so they give identical bits.

// GCC and Clang on x86 can build functions for AVX2 alongside portable ones.
#if (defined(__GNUC__) || defined(__clang__)) && (defined(__x86_64__) || defined(__i386__))
#define NATIVEAUDIO_HAVE_AVX2_PATH 1
#endif

namespace nativeaudio::codec {

enum class CodecPath { Portable, Avx2 };

// Chosen once per process: AVX2 where the processor has it, unless the environment variable
// NATIVEAUDIO_CODEC_PATH is "portable".
CodecPath activeCodecPath();

// The path's name, as NATIVEAUDIO_CODEC_PATH spells it.
const char* codecPathName(CodecPath path);

}  // namespace nativeaudio::codec
