#include "jni/FailureReason.h"

#ifdef _WIN32
#include <windows.h>
#else
#include <cerrno>
#endif

#include <array>
#include <utility>

namespace nativeaudio::jni {

namespace {

using platform::SoundError;

// Sound codes with a reason of their own; the others are DeviceFailed.
constexpr std::pair<SoundError, FailureReason> SoundReasons[] = {
    {SoundError::NoDevice, FailureReason::NoDevice},
    {SoundError::DeviceBusy, FailureReason::DeviceBusy},
    {SoundError::NoDriver, FailureReason::NoSoundSystem},
    {SoundError::OutOfMemory, FailureReason::OutOfMemory},
    {SoundError::ServerUnreachable, FailureReason::NoSoundServer},
    {SoundError::ServerLost, FailureReason::ServerLost},
    {SoundError::TimedOut, FailureReason::ServerNotAnswering},
    {SoundError::DeviceRemoved, FailureReason::DeviceRemoved},
    {SoundError::ServerRefused, FailureReason::ServerRefused},
};

// A file's access refused: which way is decided by what the operation does with it.
constexpr FailureReason AccessDenied = FailureReason::FileNotWritable;

// The system's codes of failed file calls with a reason of their own; the others are
// FileFailed. Unused places hold 0, which is no failure's code.
struct FileCodes {
    FailureReason reason;
    std::array<std::uint32_t, 4> codes;
};

#ifdef _WIN32
const FileCodes FileReasons[] = {
    {FailureReason::FileNotFound, {ERROR_FILE_NOT_FOUND, ERROR_PATH_NOT_FOUND}},
    {AccessDenied, {ERROR_ACCESS_DENIED, ERROR_WRITE_PROTECT, ERROR_SHARING_VIOLATION, ERROR_DIRECTORY}},
    {FailureReason::DiskFull, {ERROR_HANDLE_DISK_FULL, ERROR_DISK_FULL}}};
#else
const FileCodes FileReasons[] = {{FailureReason::FileNotFound, {ENOENT, ENOTDIR}},
                                 {AccessDenied, {EPERM, EACCES, EISDIR, EROFS}},
#ifdef EDQUOT
                                 {FailureReason::DiskFull, {EFBIG, ENOSPC, EDQUOT}}};
#else
                                 {FailureReason::DiskFull, {EFBIG, ENOSPC}}};
#endif
#endif

FailureReason systemFileReason(std::uint32_t code) noexcept {
    for (const FileCodes& group : FileReasons) {
        for (const std::uint32_t known : group.codes) {
            if (known == code && code != 0) {
                return group.reason;
            }
        }
    }
    return FailureReason::FileFailed;
}

FailureReason soundReason(SoundError code) noexcept {
    for (const auto& [known, reason] : SoundReasons) {
        if (known == code) {
            return reason;
        }
    }
    return FailureReason::DeviceFailed;
}

}  // namespace

FailureReason soundFailureReason(platform::SoundResult code) noexcept {
    if (platform::isSystemErrorResult(code)) {
        return FailureReason::DeviceFailed;
    }
    return soundReason(static_cast<SoundError>(code));
}

FailureReason fileFailureReason(std::uint32_t systemCode, bool writesFile) noexcept {
    const FailureReason reason = systemFileReason(systemCode);
    return reason == AccessDenied && !writesFile ? FailureReason::FileNotReadable : reason;
}

FailureReason failureReason(ErrorKind kind, bool writesFile) noexcept {
    switch (kind.source) {
    case ErrorSource::Sound:
        return soundFailureReason(kind.code);
    case ErrorSource::File:
        return fileFailureReason(kind.code, writesFile);
    case ErrorSource::Memory:
        return FailureReason::OutOfMemory;
    case ErrorSource::NotEnded:
        return FailureReason::TimedOut;
    default:
        return FailureReason::Failed;
    }
}

}  // namespace nativeaudio::jni
