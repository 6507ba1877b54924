// The Java codec works on whole frames: the Java class checks offsets and counts and
// these functions check them again against the arrays, so a wrong call is refused
// (false) and never reads or writes outside an array. Frames go through buffers on the
// stack a few at a time (the codec hides part of its work under its filters when it has
// the next frame); nothing is allocated per call.
#include "jni/CodecNatives.h"

#include <algorithm>
#include <array>
#include <cstdint>
#include <new>

#include "codec/CodecConstants.h"
#include "codec/SpeechCodec.h"

namespace nativeaudio::jni {

namespace {

using codec::SpeechCodec;

constexpr jint FrameSamples = codec::FrameSamples;
constexpr jint FrameBytes = static_cast<jint>(codec::FrameBytes);
constexpr jint ChunkFrames = 8;  // 3.8 kB of samples on the stack

SpeechCodec* codecOf(jlong handle) {
    return reinterpret_cast<SpeechCodec*>(static_cast<std::intptr_t>(handle));
}

// True when [offset, offset + count * unit) lies inside an array of `length` elements.
bool fits(jint length, jint offset, jint count, jint unit) {
    if (offset < 0 || count < 0 || offset > length) {
        return false;
    }
    return static_cast<std::int64_t>(count) * unit <= static_cast<std::int64_t>(length - offset);
}

jlong JNICALL create(JNIEnv*, jclass) {
    auto* codec = new (std::nothrow) SpeechCodec();
    return static_cast<jlong>(reinterpret_cast<std::intptr_t>(codec));
}

void JNICALL destroy(JNIEnv*, jclass, jlong handle) {
    delete codecOf(handle);
}

jboolean JNICALL encodeFrames(JNIEnv* env, jclass, jlong handle, jshortArray pcm, jint pcmOffset, jint frames,
                              jbyteArray out, jint outOffset) {
    SpeechCodec* codec = codecOf(handle);
    if (codec == nullptr || pcm == nullptr || out == nullptr ||
        !fits(env->GetArrayLength(pcm), pcmOffset, frames, FrameSamples) ||
        !fits(env->GetArrayLength(out), outOffset, frames, FrameBytes)) {
        return JNI_FALSE;
    }
    std::array<jshort, ChunkFrames * FrameSamples> samples{};
    std::array<jbyte, ChunkFrames * FrameBytes> bits{};
    for (jint done = 0; done < frames;) {
        const jint count = std::min(ChunkFrames, frames - done);
        env->GetShortArrayRegion(pcm, pcmOffset + done * FrameSamples, count * FrameSamples, samples.data());
        codec->encodeFrames(reinterpret_cast<const std::int16_t*>(samples.data()),
                            reinterpret_cast<std::uint8_t*>(bits.data()), static_cast<std::size_t>(count));
        env->SetByteArrayRegion(out, outOffset + done * FrameBytes, count * FrameBytes, bits.data());
        done += count;
    }
    return JNI_TRUE;
}

jboolean JNICALL decodeFrames(JNIEnv* env, jclass, jlong handle, jbyteArray in, jint inOffset, jint frames,
                              jshortArray pcm, jint pcmOffset) {
    SpeechCodec* codec = codecOf(handle);
    if (codec == nullptr || in == nullptr || pcm == nullptr ||
        !fits(env->GetArrayLength(in), inOffset, frames, FrameBytes) ||
        !fits(env->GetArrayLength(pcm), pcmOffset, frames, FrameSamples)) {
        return JNI_FALSE;
    }
    std::array<jbyte, ChunkFrames * FrameBytes> bits{};
    std::array<jshort, ChunkFrames * FrameSamples> samples{};
    for (jint done = 0; done < frames;) {
        const jint count = std::min(ChunkFrames, frames - done);
        env->GetByteArrayRegion(in, inOffset + done * FrameBytes, count * FrameBytes, bits.data());
        codec->decodeFrames(reinterpret_cast<const std::uint8_t*>(bits.data()),
                            reinterpret_cast<std::int16_t*>(samples.data()), static_cast<std::size_t>(count));
        env->SetShortArrayRegion(pcm, pcmOffset + done * FrameSamples, count * FrameSamples, samples.data());
        done += count;
    }
    return JNI_TRUE;
}

jboolean JNICALL concealFrame(JNIEnv* env, jclass, jlong handle, jshortArray pcm, jint pcmOffset) {
    SpeechCodec* codec = codecOf(handle);
    if (codec == nullptr || pcm == nullptr || !fits(env->GetArrayLength(pcm), pcmOffset, 1, FrameSamples)) {
        return JNI_FALSE;
    }
    std::array<jshort, FrameSamples> samples{};
    codec->concealFrame(reinterpret_cast<std::int16_t*>(samples.data()));
    env->SetShortArrayRegion(pcm, pcmOffset, FrameSamples, samples.data());
    return JNI_TRUE;
}

void JNICALL resetDecoder(JNIEnv*, jclass, jlong handle) {
    if (SpeechCodec* codec = codecOf(handle)) {
        codec->resetDecoder();
    }
}

// JNINativeMethod takes non-const char pointers in older headers.
char* text(const char* literal) {
    return const_cast<char*>(literal);
}

const JNINativeMethod Methods[] = {
    {text("create"), text("()J"), reinterpret_cast<void*>(&create)},
    {text("destroy"), text("(J)V"), reinterpret_cast<void*>(&destroy)},
    {text("encodeFrames"), text("(J[SII[BI)Z"), reinterpret_cast<void*>(&encodeFrames)},
    {text("decodeFrames"), text("(J[BII[SI)Z"), reinterpret_cast<void*>(&decodeFrames)},
    {text("concealFrame"), text("(J[SI)Z"), reinterpret_cast<void*>(&concealFrame)},
    {text("resetDecoder"), text("(J)V"), reinterpret_cast<void*>(&resetDecoder)},
};

}  // namespace

const JNINativeMethod* codecNativeMethods() {
    return Methods;
}

jint codecNativeMethodCount() {
    return static_cast<jint>(sizeof(Methods) / sizeof(Methods[0]));
}

}  // namespace nativeaudio::jni
