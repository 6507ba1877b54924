#include "jni/ControllerCalls.h"

#include <array>
#include <cstdint>
#include <cstring>
#include <optional>
#include <string>

#include "jni/TextConversion.h"
#include "queues/AudioConstants.h"
#include "queues/ErrorKind.h"

namespace nativeaudio::jni {

namespace {

constexpr jsize TimeElements = 1;
constexpr auto RecordBlockBytes = static_cast<jsize>(nativeaudio::RecordBlockBytes);
constexpr auto ErrorTextBytes = static_cast<jsize>(nativeaudio::ErrorTextSize);
constexpr jint MaxPieceBytes = nativeaudio::MaxPieceBytes;
// The kind array: the source, then the source's code.
constexpr jsize KindElements = 2;

bool hasElements(JNIEnv* env, jarray array, jsize needed) {
    return array != nullptr && env->GetArrayLength(array) >= needed;
}

// Something runs or is starting: a new start is refused.
bool busy(const AudioController& controller) {
    return !controller.isIdle();
}

bool startAccepted(AudioController& controller, bool started) {
    return started || !busy(controller);
}

// The UTF-8 name of a Java string for the file system, copied at once; nothing for
// null or a name that cannot be used unchanged.
std::optional<std::string> fileName(JNIEnv* env, jstring name) {
    if (name == nullptr) {
        return std::nullopt;
    }
    const jsize length = env->GetStringLength(name);
    std::u16string characters(static_cast<std::size_t>(length), u'\0');
    env->GetStringRegion(name, 0, length, reinterpret_cast<jchar*>(characters.data()));
    return fileNameFromUtf16(characters);
}

using StartFile = bool (AudioController::*)(const char*, const char*) noexcept;

bool startWithFile(JNIEnv* env, AudioController& controller, jstring name, const char* device,
                   StartFile start) noexcept {
    try {
        if (busy(controller)) {
            return false;
        }
        const auto file = fileName(env, name);
        return file && startAccepted(controller, (controller.*start)(file->c_str(), device));
    } catch (...) {
        return false;
    }
}

}  // namespace

bool startRecordFile(JNIEnv* env, AudioController& controller, jstring name, const char* device) noexcept {
    return startWithFile(env, controller, name, device, &AudioController::startRecordFile);
}

bool startRecordBuffer(AudioController& controller, const char* device) noexcept {
    return !busy(controller) && startAccepted(controller, controller.startRecordBuffer(device));
}

bool startPlayFile(JNIEnv* env, AudioController& controller, jstring name, const char* device) noexcept {
    return startWithFile(env, controller, name, device, &AudioController::startPlayFile);
}

bool startPlayBuffer(AudioController& controller, const char* device) noexcept {
    return !busy(controller) && controller.startPlayBuffer(device);
}

bool takeTime(JNIEnv* env, AudioController& controller, jdoubleArray time, TakeTime take) noexcept {
    if (!hasElements(env, time, TimeElements)) {
        return false;
    }
    double seconds = 0.0;
    if (!(controller.*take)(&seconds)) {
        return false;
    }
    env->SetDoubleArrayRegion(time, 0, TimeElements, &seconds);
    return true;
}

bool popRecordBlock(JNIEnv* env, AudioController& controller, jbyteArray frames) noexcept {
    if (!hasElements(env, frames, RecordBlockBytes)) {
        return false;
    }
    std::array<std::uint8_t, nativeaudio::RecordBlockBytes> block{};
    if (!controller.popRecordBytes(block.data())) {
        return false;
    }
    env->SetByteArrayRegion(frames, 0, RecordBlockBytes, reinterpret_cast<const jbyte*>(block.data()));
    return true;
}

bool pushPlayPiece(JNIEnv* env, AudioController& controller, jbyteArray frames, jint length, jboolean last) noexcept {
    // A piece longer than a play slot holds cannot be played; refuse it before copying.
    if (length < 0 || length > MaxPieceBytes || !hasElements(env, frames, length)) {
        return false;
    }
    std::array<std::uint8_t, static_cast<std::size_t>(MaxPieceBytes)> piece{};
    env->GetByteArrayRegion(frames, 0, length, reinterpret_cast<jbyte*>(piece.data()));
    return controller.pushPlayBytes(piece.data(), length, last != JNI_FALSE);
}

bool takeErrorWithKind(JNIEnv* env, AudioController& controller, jbyteArray text, jintArray kind) noexcept {
    if (!hasElements(env, text, ErrorTextBytes) || !hasElements(env, kind, KindElements)) {
        return false;
    }
    std::array<char, nativeaudio::ErrorTextSize> buffer{};
    ErrorKind found;
    if (!controller.takeError(buffer.data(), found)) {
        return false;
    }
    const auto length = static_cast<jsize>(::strnlen(buffer.data(), buffer.size() - 1) + 1);
    env->SetByteArrayRegion(text, 0, length, reinterpret_cast<const jbyte*>(buffer.data()));
    const std::array<jint, KindElements> numbers = {static_cast<jint>(found.source), static_cast<jint>(found.code)};
    env->SetIntArrayRegion(kind, 0, KindElements, numbers.data());
    return true;
}

bool takeRecordedPcm(JNIEnv* env, AudioController& controller, jshortArray samples) noexcept {
    if (!hasElements(env, samples, nativeaudio::RecordBlockSamples)) {
        return false;
    }
    std::array<std::int16_t, nativeaudio::RecordBlockSamples> block{};
    if (!controller.takeRecordedPcm(block.data())) {
        return false;
    }
    env->SetShortArrayRegion(samples, 0, nativeaudio::RecordBlockSamples, block.data());
    return true;
}

}  // namespace nativeaudio::jni
