// Failures and warnings: the message names the file and the reason, the exit status
// tells runtime errors (1) from usage errors (2), and nothing is left behind.

#include <gtest/gtest.h>
#include <sndfile.h>
#include <sys/stat.h>
#include <unistd.h>

#include <algorithm>
#include <filesystem>
#include <string>
#include <vector>

#include "AudioFixtures.h"
#include "CaseName.h"
#include "ScratchDirectory.h"
#include "ToolProcess.h"

namespace nativeaudio::tools::testing {
namespace {

// Exit statuses the tests expect: 1 when a run fails on its files, 2 when the command line itself
// is refused.
constexpr int RuntimeError = 1;
constexpr int UsageError = 2;
// Second stderr line that follows every usage error and no runtime error.
const std::string UsageHint = "Try 'speechcodec --help' for more information.\n";

// Counts newline characters, so a last line without '\n' is not counted; stderr must end each line
// with one.
std::size_t lineCount(const std::string& text) {
    return static_cast<std::size_t>(std::count(text.begin(), text.end(), '\n'));
}

// The same inputs for every case: usable ones and each kind of unusable one.
void makeInputs(const ScratchDirectory& dir) {
    // 4000 samples of 300 Hz at 16 kHz, a quarter second of usable input for the cases whose
    // failure lies in the output path.
    writeAudio(dir / "speech.wav", toneBurst(4000, 0, 4000, 300.0, 6000.0), 16000, 1, SF_FORMAT_WAV | SF_FORMAT_PCM_16);
    // 300 bytes, exactly ten whole 30-byte frames, so decoding it can fail only on the output.
    writeBytes(dir / "speech.enc", std::string(10 * 30, '\x5a'));
    // A valid WAV header with zero samples, unlike empty.raw, which has no bytes at all.
    writeAudio(dir / "silent.wav", {}, 16000, 1, SF_FORMAT_WAV | SF_FORMAT_PCM_16);
    writeBytes(dir / "empty.raw", "");
    // 29 bytes, one short of a whole frame.
    writeBytes(dir / "short.enc", std::string(29, '\x01'));
    writeBytes(dir / "notes.txt", "These are not audio samples.\n");
    // A regular file, used as a directory component in output paths to provoke "Not a directory".
    writeBytes(dir / "plain", "a file, not a directory\n");
    std::filesystem::create_directory(dir / "subdir");
}

// One refused run: name becomes the test name through CaseName, and exitCode also decides whether
// the usage hint line is expected.
struct FailureCase {
    const char* name;
    std::vector<std::string> args;
    int exitCode;
    std::string message;  // the whole first line of stderr
};

class FailingRun : public ::testing::TestWithParam<FailureCase> {};

// Each case gets a fresh scratch directory with the same inputs; the listing taken before the run
// is compared afterwards, so any output left behind, even a partial one, or any removed input
// fails the case.
TEST_P(FailingRun, ReportsOneClearErrorAndLeavesNoOutput) {
    const FailureCase& c = GetParam();
    const ScratchDirectory dir;
    makeInputs(dir);
    const auto before = dir.entries();

    const ToolRun run = runSpeechcodec(dir.path(), c.args);

    EXPECT_EQ(run.exitCode, c.exitCode);
    // For example NoArguments expects "speechcodec: missing command\n" followed by the hint line,
    // while a runtime error such as EncodeMissingInput expects its single line only.
    const std::string expected = "speechcodec: " + c.message + "\n" + (c.exitCode == UsageError ? UsageHint : "");
    EXPECT_EQ(run.err, expected);
    EXPECT_EQ(lineCount(run.err), c.exitCode == UsageError ? 2u : 1u);
    // Failures write nothing to standard output.
    EXPECT_TRUE(run.out.empty());
    EXPECT_EQ(dir.entries(), before) << "files were created or removed";
}

// EncodeEmptyFile reads empty.raw without --raw and must still say "no audio samples" rather than
// "unrecognised audio format". Decode reports inputs shorter than 30 bytes, empty or not, with the
// same message. The output cases cover paths whose parent is missing or is a file, and outputs
// that name an existing directory, for encode, decode to WAV and decode to raw.
INSTANTIATE_TEST_SUITE_P(
    Speechcodec, FailingRun,
    ::testing::Values(
        // Inputs that do not exist or cannot be used.
        FailureCase{"EncodeMissingInput",
                    {"encode", "missing.wav", "out.enc"},
                    RuntimeError,
                    "cannot open 'missing.wav': No such file or directory"},
        FailureCase{"DecodeMissingInput",
                    {"decode", "missing.enc", "out.wav"},
                    RuntimeError,
                    "cannot open 'missing.enc': No such file or directory"},
        FailureCase{"InfoMissingInput",
                    {"info", "missing.enc"},
                    RuntimeError,
                    "cannot open 'missing.enc': No such file or directory"},
        FailureCase{"EncodeDirectoryAsInput",
                    {"encode", "subdir", "out.enc"},
                    RuntimeError,
                    "cannot open 'subdir': Is a directory"},
        FailureCase{"EncodeTextAsAudio",
                    {"encode", "notes.txt", "out.enc"},
                    RuntimeError,
                    "cannot read 'notes.txt': unrecognised audio format (for headerless PCM use --raw)"},
        // Inputs without anything to convert.
        FailureCase{"EncodeEmptyFile",
                    {"encode", "empty.raw", "out.enc"},
                    RuntimeError,
                    "'empty.raw' contains no audio samples"},
        FailureCase{"EncodeEmptyRawFile",
                    {"encode", "--raw", "empty.raw", "out.enc"},
                    RuntimeError,
                    "'empty.raw' contains no audio samples"},
        FailureCase{"EncodeWavWithoutSamples",
                    {"encode", "silent.wav", "out.enc"},
                    RuntimeError,
                    "'silent.wav' contains no audio samples"},
        FailureCase{"EncodeEmptyStandardInput",
                    {"encode", "-", "out.enc"},
                    RuntimeError,
                    "standard input contains no audio samples"},
        FailureCase{"EncodeEmptyRawStandardInput",
                    {"encode", "--raw", "-", "out.enc"},
                    RuntimeError,
                    "standard input contains no audio samples"},
        FailureCase{"DecodeEmptyFile",
                    {"decode", "empty.raw", "out.wav"},
                    RuntimeError,
                    "'empty.raw' contains no whole 30-byte frame"},
        FailureCase{"DecodeLessThanAFrame",
                    {"decode", "short.enc", "out.wav"},
                    RuntimeError,
                    "'short.enc' contains no whole 30-byte frame"},
        // Outputs that cannot be written, found before or after the conversion.
        FailureCase{"EncodeIntoMissingDirectory",
                    {"encode", "speech.wav", "nowhere/out.enc"},
                    RuntimeError,
                    "cannot write 'nowhere/out.enc': No such file or directory"},
        FailureCase{"EncodeBelowAPlainFile",
                    {"encode", "speech.wav", "plain/out.enc"},
                    RuntimeError,
                    "cannot write 'plain/out.enc': Not a directory"},
        FailureCase{"EncodeOverADirectory",
                    {"encode", "speech.wav", "subdir"},
                    RuntimeError,
                    "cannot write 'subdir': Is a directory"},
        FailureCase{"DecodeIntoMissingDirectory",
                    {"decode", "speech.enc", "nowhere/out.wav"},
                    RuntimeError,
                    "cannot write 'nowhere/out.wav': No such file or directory"},
        FailureCase{"DecodeWavOverADirectory",
                    {"decode", "speech.enc", "subdir"},
                    RuntimeError,
                    "cannot write 'subdir': Is a directory"},
        FailureCase{"DecodeRawOverADirectory",
                    {"decode", "--raw", "speech.enc", "subdir"},
                    RuntimeError,
                    "cannot write 'subdir': Is a directory"},
        // Command lines the tool does not accept, even with good inputs.
        FailureCase{"NoArguments", {}, UsageError, "missing command"},
        FailureCase{
            "UnknownCommand", {"transcode", "speech.wav", "out.enc"}, UsageError, "unknown command 'transcode'"},
        FailureCase{"UnknownOption",
                    {"encode", "--fast", "speech.wav", "out.enc"},
                    UsageError,
                    "unknown option '--fast' for encode"},
        FailureCase{"OptionOfAnotherCommand",
                    {"encode", "--keep-delay", "speech.wav", "out.enc"},
                    UsageError,
                    "unknown option '--keep-delay' for encode"},
        FailureCase{"MissingOutputOperand", {"decode", "speech.enc"}, UsageError, "decode: missing file operand"},
        FailureCase{"ExtraOperand",
                    {"encode", "speech.wav", "out.enc", "more.enc"},
                    UsageError,
                    "encode: unexpected operand 'more.enc'"}),
    CaseName());

// Root may write anywhere, so as root (CI) the tool runs as the unprivileged user
// nobody, from a copy in the scratch folder that nobody can reach and run.
ToolRun runSpeechcodecUnprivileged(const ScratchDirectory& dir, const std::vector<std::string>& args) {
    // A non-root user is already bound by permission bits, so the tool runs as usual.
    if (::geteuid() != 0)
        return runSpeechcodec(dir.path(), args);
    // The copy lives in the scratch folder so that the unprivileged user can execute it from
    // there; SPEECHCODEC_BINARY is a path supplied by the build.
    std::filesystem::copy_file(SPEECHCODEC_BINARY, dir / "speechcodec");
    // Mode rwxr-xr-x on the scratch folder: nobody can enter it, read the inputs and run the copy,
    // but cannot create files in it.
    std::filesystem::permissions(dir.path(), std::filesystem::perms::owner_all | std::filesystem::perms::group_read |
                                                 std::filesystem::perms::group_exec |
                                                 std::filesystem::perms::others_read |
                                                 std::filesystem::perms::others_exec);
    // exec replaces the shell with setpriv, which runs the copy with real and effective user and
    // group switched to nobody and nogroup and no supplementary groups; each argument is
    // single-quoted so the shell passes it as one word.
    std::string command = "exec setpriv --reuid=nobody --regid=nogroup --clear-groups ./speechcodec";
    for (const std::string& arg : args)
        command += " '" + arg + "'";
    return runShell(dir.path(), command);
}

// locked gets mode 0555, so writing into it must fail; as root the check only works through
// runSpeechcodecUnprivileged.
TEST(SpeechcodecOutput, UnwritableDirectoryIsReportedAndLeftUntouched) {
    const ScratchDirectory dir;
    makeInputs(dir);
    const auto locked = dir / "locked";
    std::filesystem::create_directory(locked);
    ::chmod(locked.c_str(), 0555);
    // A non-root user who can still write into a 0555 directory is on a system that ignores the
    // mode bits, so the test cannot show anything there.
    if (::geteuid() != 0 && ::access(locked.c_str(), W_OK) == 0) {
        GTEST_SKIP() << "permissions are not enforced for this user";
    }

    const ToolRun run = runSpeechcodecUnprivileged(dir, {"encode", "speech.wav", "locked/out.enc"});
    ::chmod(locked.c_str(), 0755);

    EXPECT_EQ(run.exitCode, RuntimeError) << run.err;
    EXPECT_EQ(run.err, "speechcodec: cannot write 'locked/out.enc': Permission denied\n");
    // Not even a temporary or partial file may appear in the locked directory.
    EXPECT_TRUE(std::filesystem::is_empty(locked));
}

// Inputs that convert, with a warning about what was left out.
struct WarningCase {
    // Used as the test name through CaseName.
    const char* name;
    // A shell line in which $SPEECHCODEC stands for the tool, so a pipe can feed it.
    std::string command;
    std::string trimmedCommand;  // the same conversion of the input without its stray bytes
    // File written by command; trimmedCommand writes "trimmed-" followed by this name.
    std::string output;
    std::string warning;
};

class WarningRun : public ::testing::TestWithParam<WarningCase> {};

// whole.enc holds 4 frames (120 bytes) and partial.enc the same plus 7 stray bytes; even.raw holds
// 3 samples (6 bytes) and odd.raw those plus one byte. The stray run must exit 0, warn exactly
// once and write the same bytes as the trimmed run.
TEST_P(WarningRun, IgnoresTheStrayBytesAndSaysSo) {
    const WarningCase& c = GetParam();
    const ScratchDirectory dir;
    const std::string frames(4 * 30, '\x33');
    writeBytes(dir / "whole.enc", frames);
    writeBytes(dir / "partial.enc", frames + std::string(7, '\x44'));
    const Samples samples{1000, -2000, 3000};
    writeRawPcm(dir / "even.raw", samples);
    writeBytes(dir / "odd.raw", readBytes(dir / "even.raw") + "\x7f");

    // The trimmed run comes first and is asserted on, so a broken reference stops the case instead
    // of giving a confusing comparison.
    const ToolRun trimmed = runShell(dir.path(), c.trimmedCommand);
    const ToolRun stray = runShell(dir.path(), c.command);

    ASSERT_EQ(trimmed.exitCode, 0) << trimmed.err;
    EXPECT_EQ(stray.exitCode, 0);
    // A warning is one stderr line with "warning:" after the tool name, and the run still
    // succeeds.
    EXPECT_EQ(stray.err, "speechcodec: warning: " + c.warning + "\n");
    EXPECT_EQ(readBytes(dir / c.output), readBytes(dir / ("trimmed-" + c.output)));
}

// In the pipe case the tool reads "-" through cat, so it cannot know the length in advance and
// names standard input in the warning.
INSTANTIATE_TEST_SUITE_P(Speechcodec, WarningRun,
                         ::testing::Values(WarningCase{"DecodePartialFrame", "$SPEECHCODEC decode partial.enc out.wav",
                                                       "$SPEECHCODEC decode whole.enc trimmed-out.wav", "out.wav",
                                                       "'partial.enc' ends with a partial frame of 7 bytes, ignored"},
                                           WarningCase{"DecodeRawPartialFrameFromPipe",
                                                       "cat partial.enc | $SPEECHCODEC decode --raw - out.raw",
                                                       "$SPEECHCODEC decode --raw whole.enc trimmed-out.raw", "out.raw",
                                                       "standard input ends with a partial frame of 7 bytes, ignored"},
                                           WarningCase{"EncodeOddRawByte", "$SPEECHCODEC encode --raw odd.raw out.enc",
                                                       "$SPEECHCODEC encode --raw even.raw trimmed-out.enc", "out.enc",
                                                       "'odd.raw' ends with an odd byte, ignored"}),
                         CaseName());

}  // namespace
}  // namespace nativeaudio::tools::testing
