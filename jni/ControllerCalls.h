#pragma once
// The translation of each Java call for one AudioController: Java arguments to
// plain buffers, the controller's operation, the result back into Java arrays.
// NativeAudio's methods run them on the process's controller, the package's
// natives on the controller of one operation.
//
// Arrays that are null or shorter than what a call reads or writes are refused
// before anything is taken from the controller, so no report is lost. None of
// them throws.

#include <jni.h>

#include "control/AudioController.h"

namespace nativeaudio::jni {

// Starts: refused (false) while an operation runs or starts; a start that gets past
// that guard returns true even when it fails later (a stop report and an error text
// tell), unless another thread's start got in first.
// `device` is a device identifier to use instead of the default (null: the default).
bool startRecordFile(JNIEnv* env, AudioController& controller, jstring name, const char* device = nullptr) noexcept;
bool startRecordBuffer(AudioController& controller, const char* device = nullptr) noexcept;
// The same without the start-up wait (see AudioController::startRecordBufferAtOnce).
bool startRecordBufferAtOnce(AudioController& controller, const char* device = nullptr) noexcept;
bool startPlayFile(JNIEnv* env, AudioController& controller, jstring name, const char* device = nullptr) noexcept;
bool startPlayBuffer(AudioController& controller, const char* device = nullptr) noexcept;

using TakeTime = bool (AudioController::*)(double*) noexcept;
// One of the controller's times into time[0].
bool takeTime(JNIEnv* env, AudioController& controller, jdoubleArray time, TakeTime take) noexcept;
// The next 90-byte block of a recording to memory into frames[0..89].
bool popRecordBlock(JNIEnv* env, AudioController& controller, jbyteArray frames) noexcept;
// A piece of at most 300 bytes from frames[0..length-1] for a playback from memory.
bool pushPlayPiece(JNIEnv* env, AudioController& controller, jbyteArray frames, jint length, jboolean last) noexcept;
}  // namespace nativeaudio::jni
