// The Java codec works on whole frames: the Java class checks offsets and counts and
// these functions check them again against the arrays, so a wrong call is refused
// (false) and never reads or writes outside an array. Each codec is held under a
// handle of its own registry, so a call on a destroyed or made-up handle finds
// nothing, and a destroy during a call leaves the codec to that call. Frames go
// through buffers on the stack a few at a time (the codec hides part of its work under
// its filters when it has the next frame); nothing is allocated per call.
#include "jni/CodecNatives.h"

#include <algorithm>
#include <array>
#include <cstdint>
#include <memory>

#include "codec/CodecConstants.h"
#include "codec/SpeechCodec.h"
#include "jni/HandleRegistry.h"
#include "jni/JavaArrays.h"
#include "jni/NativeMethods.h"

namespace nativeaudio::jni {

namespace {

using codec::SpeechCodec;

constexpr jint FrameSamples = codec::FrameSamples;
constexpr jint FrameBytes = static_cast<jint>(codec::FrameBytes);
constexpr jint ChunkFrames = 8;  // 3.8 kB of samples on the stack

HandleRegistry<SpeechCodec>& codecs() {
    static auto* const registry = new HandleRegistry<SpeechCodec>();
    return *registry;
}

// JNI's functions that copy a region out of or into a Java array of `Element`s.
template <typename Element, typename Array>
using GetRegion = void (JNIEnv::*)(Array, jsize, jsize, Element*);
template <typename Element, typename Array>
using SetRegion = void (JNIEnv::*)(Array, jsize, jsize, const Element*);

// One side of a transcoding: an array, where the frames begin, elements per frame.
template <typename Array>
struct FrameRun {
    Array array;
    jint offset;
    jint unit;
};

// Runs `frames` frames from `in` through step(codec, in, out, count) into `out`, a
// chunk at a time.
template <typename In, typename InArray, typename Out, typename OutArray, typename Step>
bool transcode(JNIEnv* env, jlong handle, jint frames, FrameRun<InArray> in, GetRegion<In, InArray> get,
               FrameRun<OutArray> out, SetRegion<Out, OutArray> set, Step step) {
    if (!holdsRange(env, in.array, in.offset, frames, in.unit) ||
        !holdsRange(env, out.array, out.offset, frames, out.unit)) {
        return false;
    }
    return codecs().callOn(handle, false, [&](SpeechCodec& codec) {
        std::array<In, ChunkFrames * FrameSamples> from{};
        std::array<Out, ChunkFrames * FrameSamples> to{};
        for (jint done = 0; done < frames;) {
            const jint count = std::min(ChunkFrames, frames - done);
            (env->*get)(in.array, in.offset + done * in.unit, count * in.unit, from.data());
            step(codec, from.data(), to.data(), static_cast<std::size_t>(count));
            (env->*set)(out.array, out.offset + done * out.unit, count * out.unit, to.data());
            done += count;
        }
        return true;
    });
}

void encodeStep(SpeechCodec& codec, const jshort* samples, jbyte* bits, std::size_t count) {
    codec.encodeFrames(reinterpret_cast<const std::int16_t*>(samples), reinterpret_cast<std::uint8_t*>(bits), count);
}

void decodeStep(SpeechCodec& codec, const jbyte* bits, jshort* samples, std::size_t count) {
    codec.decodeFrames(reinterpret_cast<const std::uint8_t*>(bits), reinterpret_cast<std::int16_t*>(samples), count);
}

}  // namespace

jlong JNICALL createCodec(JNIEnv*, jclass) {
    try {
        return codecs().add(std::make_shared<SpeechCodec>());
    } catch (...) {
        return HandleRegistry<SpeechCodec>::NoHandle;
    }
}

void JNICALL destroyCodec(JNIEnv*, jclass, jlong handle) {
    try {
        codecs().remove(handle);
    } catch (...) {
        // Only the registry's lock can fail here.
    }
}

jboolean JNICALL encodeFrames(JNIEnv* env, jclass, jlong handle, jshortArray pcm, jint pcmOffset, jint frames,
                              jbyteArray out, jint outOffset) {
    return toJava(transcode(env, handle, frames, FrameRun{pcm, pcmOffset, FrameSamples}, &JNIEnv::GetShortArrayRegion,
                            FrameRun{out, outOffset, FrameBytes}, &JNIEnv::SetByteArrayRegion, encodeStep));
}

jboolean JNICALL decodeFrames(JNIEnv* env, jclass, jlong handle, jbyteArray in, jint inOffset, jint frames,
                              jshortArray pcm, jint pcmOffset) {
    return toJava(transcode(env, handle, frames, FrameRun{in, inOffset, FrameBytes}, &JNIEnv::GetByteArrayRegion,
                            FrameRun{pcm, pcmOffset, FrameSamples}, &JNIEnv::SetShortArrayRegion, decodeStep));
}

jboolean JNICALL concealFrame(JNIEnv* env, jclass, jlong handle, jshortArray pcm, jint pcmOffset) {
    if (!holdsRange(env, pcm, pcmOffset, 1, FrameSamples)) {
        return JNI_FALSE;
    }
    return toJava(codecs().callOn(handle, false, [&](SpeechCodec& codec) {
        std::array<jshort, FrameSamples> samples{};
        codec.concealFrame(reinterpret_cast<std::int16_t*>(samples.data()));
        env->SetShortArrayRegion(pcm, pcmOffset, FrameSamples, samples.data());
        return true;
    }));
}

void JNICALL resetDecoder(JNIEnv*, jclass, jlong handle) {
    codecs().callOn(handle, false, [](SpeechCodec& codec) {
        codec.resetDecoder();
        return true;
    });
}

}  // namespace nativeaudio::jni
