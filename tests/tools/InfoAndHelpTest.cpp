// The figures printed by info, and the help text.

#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "AudioFixtures.h"
#include "CaseName.h"
#include "ScratchDirectory.h"
#include "ToolProcess.h"

namespace nativeaudio::tools::testing {
namespace {

// The file holds one repeated byte, so the expected figures follow from its length alone.
struct InfoCase {
    const char* name;
    std::size_t bytes;
    std::string expected;
};

class InfoOutput : public ::testing::TestWithParam<InfoCase> {};

TEST_P(InfoOutput, ReportsFramesDurationAndBitRate) {
    const InfoCase& c = GetParam();
    const ScratchDirectory dir;
    writeBytes(dir / "in.enc", std::string(c.bytes, '\x2a'));

    const ToolRun run = runSpeechcodec(dir.path(), {"info", "in.enc"});

    EXPECT_EQ(run.exitCode, 0);
    EXPECT_EQ(run.err, "");
    EXPECT_EQ(run.out, c.expected);
}

// A frame is 30 bytes and 0.015 s, so 6000 bytes give 200 frames and 3.000 s, and the rate is 30
// bytes per 15 ms, 2000 bytes/s or 16000 bit/s. Leftover bytes get an extra "trailing" line: 6005
// bytes give 200 frames and 5 bytes over, 29 bytes no frame at all.
INSTANTIATE_TEST_SUITE_P(
    Speechcodec, InfoOutput,
    ::testing::Values(InfoCase{"Empty", 0, "frames:    0\nduration:  0.000 s\nbit rate:  16000 bit/s\n"},
                      InfoCase{"OneFrame", 30, "frames:    1\nduration:  0.015 s\nbit rate:  16000 bit/s\n"},
                      InfoCase{"ThreeSeconds", 6000, "frames:    200\nduration:  3.000 s\nbit rate:  16000 bit/s\n"},
                      InfoCase{"OneHour", 7200000,
                               "frames:    240000\nduration:  3600.000 s\nbit rate:  16000 bit/s\n"},
                      InfoCase{"PartialFrameOnly", 29,
                               "frames:    0\nduration:  0.000 s\nbit rate:  16000 bit/s\n"
                               "trailing:  partial frame of 29 bytes (ignored by decode)\n"},
                      InfoCase{"TrailingPartialFrame", 6005,
                               "frames:    200\nduration:  3.000 s\nbit rate:  16000 bit/s\n"
                               "trailing:  partial frame of 5 bytes (ignored by decode)\n"}),
    CaseName());

TEST(SpeechcodecInfo, CountsTheFramesEncodeWrote) {
    const ScratchDirectory dir;
    // 16000 samples at 240 per frame are 66.67 frames, rounded up to 67, plus 2 more gives 69
    // frames, and 69 × 0.015 s = 1.035 s.
    writeRawPcm(dir / "in.raw", Samples(16000, 100));  // one second: 67 frames + 2
    ASSERT_EQ(runSpeechcodec(dir.path(), {"encode", "--raw", "in.raw", "in.enc"}).exitCode, 0);

    const ToolRun run = runSpeechcodec(dir.path(), {"info", "in.enc"});

    EXPECT_EQ(run.out, "frames:    69\nduration:  1.035 s\nbit rate:  16000 bit/s\n");
}

class HelpRequest : public ::testing::TestWithParam<std::vector<std::string>> {};

// Help goes to standard output with status 0 and creates no files, even when operands and an
// output name are given before the flag.
TEST_P(HelpRequest, ExplainsUsageOptionsFormatAndDelay) {
    const ScratchDirectory dir;
    const ToolRun run = runSpeechcodec(dir.path(), GetParam());

    EXPECT_EQ(run.exitCode, 0);
    EXPECT_EQ(run.err, "");
    for (const char* topic : {"Usage: speechcodec encode", "speechcodec decode", "speechcodec info", "--raw",
                              "--keep-delay", "30-byte frames", "480 samples", "standard input", "Exit status"}) {
        EXPECT_NE(run.out.find(topic), std::string::npos) << "help does not mention " << topic;
    }
    EXPECT_TRUE(dir.entries().empty());
}

INSTANTIATE_TEST_SUITE_P(Speechcodec, HelpRequest,
                         ::testing::Values(std::vector<std::string>{"--help"}, std::vector<std::string>{"-h"},
                                           std::vector<std::string>{"encode", "--help"},
                                           std::vector<std::string>{"decode", "in.enc", "out.wav", "-h"}));

}  // namespace
}  // namespace nativeaudio::tools::testing
