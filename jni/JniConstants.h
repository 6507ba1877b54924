#pragma once
// The sizes and names that the native methods and their Java classes agree on.

#include <jni.h>

#include "queues/AudioConstants.h"

namespace nativeaudio::jni {

// What NativeAudio.GetVersion and AudioNatives.version return.
inline constexpr jint LibraryVersion = 101;

// Arrays a call writes: one time in seconds, a recorded block, an error text with its
// zero byte, a tapped block's samples.
inline constexpr jsize TimeElements = 1;
inline constexpr auto RecordBlockBytes = static_cast<jsize>(nativeaudio::RecordBlockBytes);
inline constexpr auto ErrorTextBytes = static_cast<jsize>(nativeaudio::ErrorTextSize);
inline constexpr jsize PcmBlockSamples = nativeaudio::RecordBlockSamples;
// The longest piece a playback from memory takes at a time.
inline constexpr jint MaxPieceBytes = nativeaudio::MaxPieceBytes;

inline constexpr const char* IllegalStateExceptionClass = "java/lang/IllegalStateException";

}  // namespace nativeaudio::jni
