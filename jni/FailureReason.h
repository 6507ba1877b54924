#pragma once
// Why an operation of the Java package failed, decided here from the kind stored with
// the error text (its source and that source's code), so that Java needs neither the
// sound layer's codes nor the system's error numbers. Plain C++, tested without a JVM.

#include <cstdint>

#include "platform/SoundError.h"
#include "queues/ErrorKind.h"

namespace nativeaudio::jni {

// The constants of nativeaudio.SpeechException.Reason, in their order: Java takes the
// ordinal. Only ever add at the end of both.
enum class FailureReason : std::int32_t {
    Busy,
    LibraryUnavailable,
    NoSoundSystem,
    NoSoundServer,
    ServerRefused,
    ServerNotAnswering,
    ServerLost,
    NoDevice,
    DeviceBusy,
    DeviceRemoved,
    DeviceFailed,
    FileNotFound,
    FileNotReadable,
    FileNotWritable,
    DiskFull,
    FileFailed,
    BadData,
    StreamFailed,
    TimedOut,
    OutOfMemory,
    ListenerFailed,
    Failed,
};

// The reason of a sound layer's result (not SoundOk).
FailureReason soundFailureReason(platform::SoundResult code) noexcept;

// The reason of a failed file call from the system's code (errno; GetLastError on
// Windows); a file that cannot be accessed is unreadable when it was to be read.
FailureReason fileFailureReason(std::uint32_t systemCode, bool writesFile) noexcept;

// The reason of an error text's kind.
FailureReason failureReason(ErrorKind kind, bool writesFile) noexcept;

}  // namespace nativeaudio::jni
