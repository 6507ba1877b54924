/*
 * Carries each Java call into one AudioController. Every start is guarded by the same idle check,
 * and file starts also turn the Java string into a file name first. Reads check the Java array's
 * length before asking the controller for a time or a record block, and copy the result back with
 * a region copy. Writes copy the Java array into a stack buffer before pushing it.
 */
#include "jni/ControllerCalls.h"

#include <array>
#include <cstdint>
#include <optional>
#include <string>

#include "jni/JavaArrays.h"
#include "jni/JavaStrings.h"
#include "jni/JniConstants.h"

namespace nativeaudio::jni {

namespace {

// Something runs or is starting: a new start is refused.
bool busy(const AudioController& controller) {
    return !controller.isIdle();
}

// A start that returned false still counts as accepted when the controller is idle afterwards. It
// stays false only when the controller is busy, that is, when some other operation holds it.
bool startAccepted(AudioController& controller, bool started) {
    return started || !busy(controller);
}

using StartFile = bool (AudioController::*)(const char*, const char*) noexcept;

bool startWithFile(JNIEnv* env, AudioController& controller, jstring name, const char* device,
                   StartFile start) noexcept {
    // Any exception from fileNameOf or the start is caught here, since one escaping a noexcept
    // function would terminate the process.
    try {
        if (busy(controller)) {
            return false;
        }
        const auto file = fileNameOf(env, name);
        // When fileNameOf yields nothing, the call is refused without touching the controller.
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

bool startRecordBufferAtOnce(AudioController& controller, const char* device) noexcept {
    return !busy(controller) && startAccepted(controller, controller.startRecordBufferAtOnce(device));
}

bool startPlayFile(JNIEnv* env, AudioController& controller, jstring name, const char* device) noexcept {
    return startWithFile(env, controller, name, device, &AudioController::startPlayFile);
}

bool startPlayBuffer(AudioController& controller, const char* device) noexcept {
    // Unlike the recording starts, a false from startPlayBuffer is passed on as it is.
    return !busy(controller) && controller.startPlayBuffer(device);
}

bool takeTime(JNIEnv* env, AudioController& controller, jdoubleArray time, TakeTime take) noexcept {
    if (!hasElements(env, time, TimeElements)) {
        return false;
    }
    double seconds = 0.0;
    // The array was checked above, so a bad array is refused before the controller is asked for
    // the time.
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
    // The block goes through a buffer on the stack, and Java's array is written only when the
    // controller handed one over.
    std::array<std::uint8_t, nativeaudio::RecordBlockBytes> block{};
    if (!controller.popRecordBytes(block.data())) {
        return false;
    }
    env->SetByteArrayRegion(frames, 0, RecordBlockBytes, reinterpret_cast<const jbyte*>(block.data()));
    return true;
}

bool pushPlayPiece(JNIEnv* env, AudioController& controller, jbyteArray frames, jint length, jboolean last) noexcept {
    // A piece longer than a play slot holds cannot be played; refuse it before copying.
    if (!isPlayablePiece(env, frames, length)) {
        return false;
    }
    std::array<std::uint8_t, static_cast<std::size_t>(MaxPieceBytes)> piece{};
    env->GetByteArrayRegion(frames, 0, length, reinterpret_cast<jbyte*>(piece.data()));
    // Any nonzero jboolean counts as true for `last`.
    return controller.pushPlayBytes(piece.data(), length, last != JNI_FALSE);
}

}  // namespace nativeaudio::jni
