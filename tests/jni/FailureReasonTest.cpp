/*
 * Checks, as one parameterized table, which FailureReason failureReason picks for a pair of error
 * source and code together with a flag telling whether the failing operation writes a file. Each
 * KindCase row holds the input kind, the flag and the expected reason. The sound and file helpers
 * build the kind from a SoundError or an errno number, and the suite names each test after its
 * row.
 */
#include "jni/FailureReason.h"

#include <gtest/gtest.h>

#include <cerrno>
#include <cstdint>
#include <string>

namespace nativeaudio::jni {
namespace {

using platform::SoundError;
using platform::toResult;

// One row of the table; name becomes the test's name through the naming lambda at the end of the
// suite, so each must be unique and made only of letters, digits and underscores.
struct KindCase {
    const char* name;
    ErrorKind kind;
    // In this table the flag is varied on one code only for EISDIR and EACCES: the same code gives
    // FileNotWritable when true and FileNotReadable when false, while ENOENT and ENOTDIR give
    // FileNotFound under either flag.
    bool writesFile;
    FailureReason reason;
};

class ReasonOfKind : public testing::TestWithParam<KindCase> {};

TEST_P(ReasonOfKind, IsDecidedFromTheSourceAndItsCode) {
    EXPECT_EQ(failureReason(GetParam().kind, GetParam().writesFile), GetParam().reason);
}

// Puts the SoundError through toResult, so the kind carries the result value rather than the enum
// itself.
constexpr ErrorKind sound(SoundError error) {
    return {ErrorSource::Sound, toResult(error)};
}

// errno numbers are ints while the kind stores an unsigned 32-bit code; file(0) thus gives code 0,
// which the NoCodeAtAll row expects to fall back to FileFailed.
constexpr ErrorKind file(int code) {
    return {ErrorSource::File, static_cast<std::uint32_t>(code)};
}

// Rows cover the mapped sound errors and three sound codes that fall to DeviceFailed (BadFormat,
// the raw 999 and a system code wrapped by systemErrorResult). They also cover the errno groups
// for files and the sources Memory, NotEnded, Refused and Unknown; Unknown still gives Failed with
// a nonzero code of 28.
INSTANTIATE_TEST_SUITE_P(
    Cases, ReasonOfKind,
    testing::Values(KindCase{"NoDevice", sound(SoundError::NoDevice), false, FailureReason::NoDevice},
                    KindCase{"DeviceBusy", sound(SoundError::DeviceBusy), false, FailureReason::DeviceBusy},
                    KindCase{"NoDriver", sound(SoundError::NoDriver), false, FailureReason::NoSoundSystem},
                    KindCase{"SoundMemory", sound(SoundError::OutOfMemory), false, FailureReason::OutOfMemory},
                    KindCase{"ServerUnreachable", sound(SoundError::ServerUnreachable), true,
                             FailureReason::NoSoundServer},
                    KindCase{"ServerLost", sound(SoundError::ServerLost), true, FailureReason::ServerLost},
                    KindCase{"ServerTimedOut", sound(SoundError::TimedOut), true, FailureReason::ServerNotAnswering},
                    KindCase{"DeviceRemoved", sound(SoundError::DeviceRemoved), true, FailureReason::DeviceRemoved},
                    KindCase{"ServerRefused", sound(SoundError::ServerRefused), true, FailureReason::ServerRefused},
                    KindCase{"OtherSoundCode", sound(SoundError::BadFormat), true, FailureReason::DeviceFailed},
                    KindCase{"UnknownSoundCode", {ErrorSource::Sound, 999}, true, FailureReason::DeviceFailed},
                    // The system's own code under the flag is no sound code, even where its number is one.
                    KindCase{"SystemCodeUnderTheFlag",
                             {ErrorSource::Sound, platform::systemErrorResult(2)},
                             true,
                             FailureReason::DeviceFailed},
                    KindCase{"MissingFile", file(ENOENT), false, FailureReason::FileNotFound},
                    KindCase{"MissingFolder", file(ENOTDIR), true, FailureReason::FileNotFound},
                    KindCase{"RecordIntoFolder", file(EISDIR), true, FailureReason::FileNotWritable},
                    KindCase{"PlayFolder", file(EISDIR), false, FailureReason::FileNotReadable},
                    KindCase{"NoPermissionToWrite", file(EACCES), true, FailureReason::FileNotWritable},
                    KindCase{"NoPermissionToRead", file(EACCES), false, FailureReason::FileNotReadable},
                    KindCase{"ReadOnlyDisk", file(EROFS), true, FailureReason::FileNotWritable},
                    KindCase{"DiskFull", file(ENOSPC), true, FailureReason::DiskFull},
                    KindCase{"FileTooLarge", file(EFBIG), true, FailureReason::DiskFull},
                    KindCase{"QuotaExceeded", file(EDQUOT), true, FailureReason::DiskFull},
                    KindCase{"OtherFileError", file(EIO), true, FailureReason::FileFailed},
                    KindCase{"NoCodeAtAll", file(0), true, FailureReason::FileFailed},
                    KindCase{"Memory", {ErrorSource::Memory, 0}, true, FailureReason::OutOfMemory},
                    KindCase{"NotEnded", {ErrorSource::NotEnded, 0}, true, FailureReason::TimedOut},
                    KindCase{"Refused", {ErrorSource::Refused, 0}, false, FailureReason::Failed},
                    KindCase{"WithoutKind", {ErrorSource::Unknown, 28}, true, FailureReason::Failed}),
    [](const testing::TestParamInfo<KindCase>& test) { return std::string(test.param.name); });

}  // namespace
}  // namespace nativeaudio::jni
