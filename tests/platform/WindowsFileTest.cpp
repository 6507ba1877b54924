/*
 * Exercises File and systemErrorText on the Windows kernel, each test in a fresh folder under the
 * system's temporary folder that TearDown removes. Names go in as UTF-8 and must show up in the
 * file system as the expected wide characters, and bytes that a text-mode transfer would alter
 * must read back unchanged. Failed opens must leave the kernel's error code in error(), with a
 * one-line text that is not the unknown-code fallback. It also pins down sharing: a file being
 * written cannot be opened for reading, while two readers may hold it together.
 */
#include <gtest/gtest.h>
#include <windows.h>

#include <filesystem>
#include <string>
#include <system_error>

#include "platform/File.h"
#include "platform/SystemError.h"

// Files on the Windows kernel: names arrive as UTF-8 and must reach the file
// system as the same characters; bytes must pass untranslated.

namespace nativeaudio::platform {
namespace {

namespace fs = std::filesystem;

// A fresh folder under the system's temporary folder, removed at the end.
class WindowsFileTest : public ::testing::Test {
protected:
    // Process id plus tick count keeps parallel and repeated runs apart; create_directories
    // returns false when the folder already exists, which fails the test rather than reusing it.
    void SetUp() override {
        folder_ = fs::temp_directory_path() / ("nativeaudio-test-" + std::to_string(::GetCurrentProcessId()) + "-" +
                                               std::to_string(::GetTickCount64()));
        ASSERT_TRUE(fs::create_directories(folder_));
    }
    void TearDown() override {
        // Errors are ignored, so teardown never adds a failure of its own.
        std::error_code ignored;
        fs::remove_all(folder_, ignored);
    }

    // The folder as the UTF-8 text the library takes.
    std::string folder() const {
        // u8string yields char8_t units; copying them one by one into std::string hands the
        // library UTF-8 without any re-encoding.
        const std::u8string text = folder_.u8string();
        return std::string(text.begin(), text.end());
    }
    // A file in the folder; `name` in UTF-8.
    std::string path(const std::string& name) const { return folder() + "\\" + name; }

    fs::path folder_;
};

struct NamedFile {
    const char* label;
    // The same name as wide text, which is how std::filesystem looks it up on Windows.
    const char* utf8;     // what the library is given
    const wchar_t* wide;  // what must appear in the file system
};

class FileNames : public WindowsFileTest, public ::testing::WithParamInterface<NamedFile> {};

TEST_P(FileNames, KeepTheirCharactersAndTheirBytes) {
    const NamedFile& c = GetParam();
    // Bytes a text-mode transfer would change: LF, CR, Ctrl-Z, NUL.
    const std::string bytes("\x0A\x1A\x0D\x00\x0D\x0A\x1A", 7);
    {
        // The scope closes the writer before the file is checked on disk and reopened.
        File file = File::createAlways(path(c.utf8).c_str());
        ASSERT_TRUE(file.isOpen()) << systemErrorText(file.error());
        ASSERT_TRUE(file.write(bytes.data(), bytes.size()));
    }
    // The path is built from the wide name, so the file is found only if the UTF-8 name reached
    // the file system as these same characters.
    const fs::path expected = folder_ / c.wide;
    ASSERT_TRUE(fs::exists(expected));
    EXPECT_EQ(fs::file_size(expected), bytes.size());

    File file = File::openExisting(path(c.utf8).c_str());
    ASSERT_TRUE(file.isOpen());
    // The buffer is one byte larger than what was written and prefilled with 0xFF, so a read of
    // exactly 7 shows the end of file was reached; the resize then drops the untouched byte.
    std::string back(bytes.size() + 1, '\xFF');
    EXPECT_EQ(file.read(back.data(), back.size()), bytes.size());
    back.resize(bytes.size());
    EXPECT_EQ(back, bytes);
}

// The name generator makes each label part of the test name.
INSTANTIATE_TEST_SUITE_P(WindowsFile, FileNames,
                         ::testing::Values(NamedFile{"Ascii", "speech.enc", L"speech.enc"},
                                           NamedFile{"Cyrillic", "\xD0\xB7\xD0\xB0\xD0\xBF\xD0\xB8\xD1\x81\xD1\x8C.enc",
                                                     L"\u0437\u0430\u043F\u0438\u0441\u044C.enc"},
                                           NamedFile{"BeyondTheBmp", "\xF0\x9F\x8E\xA4 speech.enc",
                                                     L"\U0001F3A4 speech.enc"}),
                         [](const auto& test) { return std::string(test.param.label); });

struct OpenFailure {
    const char* label;
    bool create;
    const char* name;  // inside the test folder; empty: the folder itself
    int error;
};

class FileOpenFailures : public WindowsFileTest, public ::testing::WithParamInterface<OpenFailure> {};

TEST_P(FileOpenFailures, ReportTheSystemsCodeAndAOneLineText) {
    const OpenFailure& c = GetParam();
    // An empty name targets the test folder itself, which cannot be opened as a file.
    const std::string target = *c.name != '\0' ? path(c.name) : folder();
    File file = c.create ? File::createAlways(target.c_str()) : File::openExisting(target.c_str());
    EXPECT_FALSE(file.isOpen());
    EXPECT_EQ(file.error(), c.error);
    const std::string text = systemErrorText(file.error());
    EXPECT_FALSE(text.empty());
    EXPECT_EQ(text.find_first_of("\r\n"), std::string::npos) << text;
    // The text must not end in a space and must not start with the fallback used for codes the
    // system has no message for.
    EXPECT_NE(text.back(), ' ');
    EXPECT_EQ(text.rfind("Unknown error", 0), std::string::npos) << text;
}

INSTANTIATE_TEST_SUITE_P(WindowsFile, FileOpenFailures,
                         ::testing::Values(OpenFailure{"MissingFile", false, "missing.enc", ERROR_FILE_NOT_FOUND},
                                           OpenFailure{"MissingFolder", true, "no\\such.enc", ERROR_PATH_NOT_FOUND},
                                           OpenFailure{"Folder", true, "", ERROR_ACCESS_DENIED},
                                           OpenFailure{"NameNotUtf8", true, "\xC0\xAF.enc",
                                                       ERROR_NO_UNICODE_TRANSLATION}),
                         [](const auto& test) { return std::string(test.param.label); });

// While the writer is open, a reader is refused with ERROR_SHARING_VIOLATION; once the scope
// closes the writer, two readers open the file at the same time.
TEST_F(WindowsFileTest, AFileBeingWrittenIsNotSharedButAReadOneIs) {
    const std::string name = path("shared.enc");
    {
        File writing = File::createAlways(name.c_str());
        ASSERT_TRUE(writing.isOpen());
        File reading = File::openExisting(name.c_str());
        EXPECT_FALSE(reading.isOpen());
        EXPECT_EQ(reading.error(), ERROR_SHARING_VIOLATION);
    }
    File first = File::openExisting(name.c_str());
    File second = File::openExisting(name.c_str());
    EXPECT_TRUE(first.isOpen());
    EXPECT_TRUE(second.isOpen());
}

// createAlways opens for writing only, so a read gives no value and leaves ERROR_ACCESS_DENIED in
// error().
TEST_F(WindowsFileTest, ReadingAFileOpenedForWritingFails) {
    File file = File::createAlways(path("write-only.enc").c_str());
    char buffer[4];
    EXPECT_FALSE(file.read(buffer, sizeof buffer).has_value());
    EXPECT_EQ(file.error(), ERROR_ACCESS_DENIED);
}

TEST(WindowsSystemError, TextsAreOneLineAndUnknownCodesStillGetOne) {
    for (int code : {ERROR_FILE_NOT_FOUND, ERROR_ACCESS_DENIED, ERROR_DISK_FULL, ERROR_NO_UNICODE_TRANSLATION}) {
        const std::string text = systemErrorText(code);
        EXPECT_FALSE(text.empty()) << code;
        EXPECT_LE(text.size(), MaxSystemErrorTextLength);
        EXPECT_EQ(text.find_first_of("\r\n"), std::string::npos) << text;
    }
    // The system has no message for this code, so the fallback writes it in decimal: 0x7FFF0000 is
    // 2147418112.
    EXPECT_EQ(systemErrorText(0x7FFF0000), "Unknown error 2147418112");
}

TEST(WindowsSystemError, LastSystemErrorIsTheThreadsLastError) {
    ::SetLastError(ERROR_INVALID_HANDLE);
    // lastSystemError reads the calling thread's last-error value, which was set just before.
    EXPECT_EQ(lastSystemError(), ERROR_INVALID_HANDLE);
}

}  // namespace
}  // namespace nativeaudio::platform
