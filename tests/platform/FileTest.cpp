/*
 * Tests File and systemErrorText against the real file system, inside a temporary folder.
 * createAlways must truncate an existing file, and openExisting must read in pieces down to a zero
 * count. A failed open must keep the system's error code and its text. Writing to a full device,
 * reading a write-only handle and moving a File are also covered. The fixture's helpers write and
 * read whole short texts so that tests can compare complete contents.
 */
#include <gtest/gtest.h>

#include <cerrno>
#include <string>

#include "platform/File.h"
#include "platform/SystemError.h"
#include "support/TestSignal.h"

namespace nativeaudio::platform {
namespace {

class FileTest : public ::testing::Test {
protected:
    // If the folder could not be made its path is empty, and every path() would then point at the
    // file system root.
    void SetUp() override { ASSERT_FALSE(folder_.empty()); }

    std::string path(const char* name) const { return folder_ + "/" + name; }

    static void writeText(const std::string& path, const std::string& text) {
        File file = File::createAlways(path.c_str());
        ASSERT_TRUE(file.isOpen());
        ASSERT_TRUE(file.write(text.data(), text.size()));
    }

    static std::string readText(const std::string& path) {
        File file = File::openExisting(path.c_str());
        // Reads at most 64 bytes in one call; a failed read yields an empty string through
        // value_or(0), so a longer or unreadable file shows up as a mismatch.
        std::string text(64, '\0');
        const auto count = file.read(text.data(), text.size());
        text.resize(count.value_or(0));
        return text;
    }

    testing::TemporaryFolder temporary_;
    // Members initialise in declaration order, so temporary_ exists before its path is taken;
    // swapping these two lines would read an unconstructed folder.
    const std::string folder_ = temporary_.path();
};

TEST_F(FileTest, CreateAlwaysCreatesAndTruncates) {
    const std::string name = path("frames.bin");
    writeText(name, "a longer first content");
    EXPECT_EQ(readText(name), "a longer first content");
    // The shorter second write proves truncation: without it the read would give "short" followed
    // by the rest of the first content.
    writeText(name, "short");
    EXPECT_EQ(readText(name), "short");
}

TEST_F(FileTest, ReadGivesFullPiecesThenTheRestThenZero) {
    constexpr std::size_t FileSize = 700;
    constexpr std::size_t Piece = 300;
    const std::string name = path("pieces.bin");
    writeText(name, std::string(FileSize, 'x'));
    File file = File::openExisting(name.c_str());
    ASSERT_TRUE(file.isOpen());
    char buffer[Piece];
    // 700 bytes read in 300-byte pieces: 300, 300, then 700 − 2·300 = 100, then 0 at the end of
    // the file.
    for (std::size_t expected : {Piece, Piece, FileSize - 2 * Piece, std::size_t{0}}) {
        EXPECT_EQ(file.read(buffer, Piece), expected);
    }
}

struct OpenFailure {
    const char* name;
    bool create;
    // A function rather than a fixed string, because the folder exists only once a test runs.
    std::string (*path)(const std::string& folder);
    int error;
    const char* text;
};

class FileOpenFailure : public FileTest, public ::testing::WithParamInterface<OpenFailure> {};

TEST_P(FileOpenFailure, ReportsTheSystemsReasonInItsOwnWords) {
    const OpenFailure& c = GetParam();
    const std::string target = c.path(folder_);
    // `create` picks the failing opener: openExisting on a missing file, createAlways under a
    // missing folder, or createAlways on the folder itself.
    File file = c.create ? File::createAlways(target.c_str()) : File::openExisting(target.c_str());
    EXPECT_FALSE(file.isOpen());
    EXPECT_EQ(file.error(), c.error);
    EXPECT_EQ(systemErrorText(file.error()), c.text);
}

// The last argument names each case after its `name` field in the test list.
INSTANTIATE_TEST_SUITE_P(
    File, FileOpenFailure,
    ::testing::Values(OpenFailure{"MissingFile", false, [](const std::string& f) { return f + "/missing.bin"; }, ENOENT,
                                  "No such file or directory"},
                      OpenFailure{"MissingFolder", true, [](const std::string& f) { return f + "/no/such.bin"; },
                                  ENOENT, "No such file or directory"},
                      OpenFailure{"Folder", true, [](const std::string& f) { return f; }, EISDIR, "Is a directory"}),
    [](const auto& test) { return std::string(test.param.name); });

TEST_F(FileTest, WritingToAFullDeviceFailsWithNoSpaceLeft) {
    // /dev/full accepts an open for writing, but every write to it fails with ENOSPC.
    File file = File::createAlways("/dev/full");
    ASSERT_TRUE(file.isOpen());
    const char data[90] = {};
    EXPECT_FALSE(file.write(data, sizeof data));
    EXPECT_EQ(systemErrorText(file.error()), "No space left on device");
}

TEST_F(FileTest, ReadingAFileOpenedForWritingFails) {
    File file = File::createAlways(path("write-only.bin").c_str());
    char buffer[4];
    // The handle from createAlways is for writing, so read returns no value and error() keeps
    // EBADF.
    EXPECT_FALSE(file.read(buffer, sizeof buffer).has_value());
    EXPECT_EQ(file.error(), EBADF);
}

TEST_F(FileTest, MovingHandsOverTheOpenFile) {
    File first = File::createAlways(path("moved.bin").c_str());
    File second(std::move(first));
    // The moved-from File reports itself closed, and a write through it fails instead of reaching
    // the file.
    EXPECT_FALSE(first.isOpen());
    EXPECT_FALSE(first.write("x", 1));
    EXPECT_TRUE(second.write("x", 1));
}

TEST(SystemError, UnknownCodesStillGetAText) {
    constexpr int NoSuchCode = 99999;
    // An unknown code still gets a text, and that text carries the number itself.
    EXPECT_EQ(systemErrorText(NoSuchCode), "Unknown error 99999");
    EXPECT_EQ(systemErrorText(EACCES), "Permission denied");
}

}  // namespace
}  // namespace nativeaudio::platform
