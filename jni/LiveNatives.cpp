// A live player is a jitter buffer and its playback engine under one handle. Frames are put
// with the arrival time of the engine's clock; the engine pulls at the device's pace. Calls
// on a closed (or made-up) handle find nothing and say so; a range outside an array is
// refused before anything is read. Nothing throws into Java.
#include "jni/LiveNatives.h"

#include <array>
#include <cstdint>
#include <memory>
#include <mutex>
#include <string>

#include "codec/CodecConstants.h"
#include "devices/LivePlayback.h"
#include "jitter/JitterBuffer.h"
#include "jni/HandleRegistry.h"
#include "jni/TextConversion.h"
#include "platform/SoundError.h"

namespace nativeaudio::jni {

namespace {

// What put returns beside the buffer's outcomes (see nativeaudio.LiveNatives).
constexpr jint NoPlayer = -1;
constexpr jint OutsideArray = -2;
constexpr jint StatisticsCount = 15;

struct LiveSession {
    explicit LiveSession(std::shared_ptr<jitter::JitterBuffer> jitterBuffer)
        : buffer(jitterBuffer), playback(std::move(jitterBuffer)) {}

    std::shared_ptr<jitter::JitterBuffer> buffer;
    std::mutex control;  // start and stop, one at a time
    LivePlayback playback;
};

HandleRegistry<LiveSession>& sessions() {
    static HandleRegistry<LiveSession> registry;
    return registry;
}

jlong JNICALL create(JNIEnv*, jclass) {
    try {
        auto buffer = std::make_shared<jitter::JitterBuffer>();
        if (!buffer->hasDecoder()) {
            return HandleRegistry<LiveSession>::NoHandle;
        }
        return sessions().add(std::make_shared<LiveSession>(std::move(buffer)));
    } catch (...) {
        return HandleRegistry<LiveSession>::NoHandle;
    }
}

void JNICALL destroy(JNIEnv*, jclass, jlong handle) {
    try {
        if (const std::shared_ptr<LiveSession> session = sessions().remove(handle)) {
            const std::lock_guard lock(session->control);
            session->playback.stop();
        }
    } catch (...) {
        // A lock the system could not take: the engine stops when the session is freed.
    }
}

jint JNICALL start(JNIEnv* env, jclass, jlong handle, jstring deviceId) {
    try {
        const std::shared_ptr<LiveSession> session = sessions().find(handle);
        if (session == nullptr) {
            return NoPlayer;
        }
        std::string id;
        if (deviceId != nullptr) {
            const jsize length = env->GetStringLength(deviceId);
            std::u16string text(static_cast<std::size_t>(length), u'\0');
            env->GetStringRegion(deviceId, 0, length, reinterpret_cast<jchar*>(text.data()));
            id = utf16ToUtf8(text);
        }
        const std::lock_guard lock(session->control);
        return static_cast<jint>(session->playback.start(id));
    } catch (...) {
        return static_cast<jint>(platform::toResult(platform::SoundError::OutOfMemory));
    }
}

jint JNICALL put(JNIEnv* env, jclass, jlong handle, jbyteArray frame, jint offset, jint sequence, jint timestamp) {
    const std::shared_ptr<LiveSession> session = sessions().find(handle);
    if (session == nullptr) {
        return NoPlayer;
    }
    constexpr auto FrameBytes = static_cast<jint>(codec::FrameBytes);
    if (frame == nullptr || offset < 0 || offset > env->GetArrayLength(frame) - FrameBytes) {
        return OutsideArray;
    }
    std::array<jbyte, codec::FrameBytes> bytes{};
    env->GetByteArrayRegion(frame, offset, FrameBytes, bytes.data());
    const jitter::StoreOutcome outcome =
        session->buffer->put(reinterpret_cast<const std::uint8_t*>(bytes.data()), static_cast<std::uint16_t>(sequence),
                             static_cast<std::uint32_t>(timestamp), LivePlayback::clockMs());
    return static_cast<jint>(outcome);
}

jboolean JNICALL statistics(JNIEnv* env, jclass, jlong handle, jlongArray out) {
    const std::shared_ptr<LiveSession> session = sessions().find(handle);
    if (session == nullptr || out == nullptr || env->GetArrayLength(out) < StatisticsCount) {
        return JNI_FALSE;
    }
    const jitter::JitterStatistics s = session->buffer->statistics();
    const std::array<jlong, StatisticsCount> values{
        s.currentDelayMs,
        s.targetDelayMs,
        s.bufferedMs,
        session->playback.deviceDelayMs(),
        static_cast<jlong>(s.framesReceived),
        static_cast<jlong>(s.framesDecoded),
        static_cast<jlong>(s.framesConcealed),
        static_cast<jlong>(s.framesLate),
        static_cast<jlong>(s.framesDuplicate),
        static_cast<jlong>(s.framesOverflow),
        static_cast<jlong>(s.samplesExpanded),
        static_cast<jlong>(s.samplesCompressed),
        static_cast<jlong>(s.underrunSamples),
        static_cast<jlong>(session->playback.blocksWritten()),
        static_cast<jlong>(session->playback.failure()),
    };
    env->SetLongArrayRegion(out, 0, StatisticsCount, values.data());
    return JNI_TRUE;
}

// JNINativeMethod takes non-const char pointers in older headers.
char* text(const char* literal) {
    return const_cast<char*>(literal);
}

const JNINativeMethod Methods[] = {
    {text("create"), text("()J"), reinterpret_cast<void*>(&create)},
    {text("destroy"), text("(J)V"), reinterpret_cast<void*>(&destroy)},
    {text("start"), text("(JLjava/lang/String;)I"), reinterpret_cast<void*>(&start)},
    {text("put"), text("(J[BIII)I"), reinterpret_cast<void*>(&put)},
    {text("statistics"), text("(J[J)Z"), reinterpret_cast<void*>(&statistics)},
};

}  // namespace

const JNINativeMethod* liveNativeMethods() {
    return Methods;
}

jint liveNativeMethodCount() {
    return static_cast<jint>(sizeof(Methods) / sizeof(Methods[0]));
}

}  // namespace nativeaudio::jni
