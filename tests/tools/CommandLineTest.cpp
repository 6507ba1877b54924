/*
 * Table-driven tests of parseCommandLine: each accepted argument list is checked against the
 * command, operands and flags it must produce, and each rejected list must throw UsageError. The
 * accepted rows show that options may come before, between or after the operands, that "--" ends
 * option parsing, that "-" stays an ordinary operand, and that a help flag anywhere wins. A second
 * pair of tables covers the decode-only loss options (percent, seed, list of lost frames) in both
 * the "--opt value" and "--opt=value" forms, and reuses RejectedCommandLine for their rejections.
 */
#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "tools/speechcodec/CommandLine.h"
#include "tools/speechcodec/ToolErrors.h"

namespace nativeaudio::tools {
namespace {

// One accepted argument list and the Options fields it must yield; rows are built by aggregate
// initialisation, so the braces follow this field order.
struct ParseCase {
    std::vector<std::string> args;
    Command command;
    std::string input;
    std::string output;
    bool raw;
    bool keepDelay;
};

// No name generator is passed when this suite is instantiated, so its rows are known by index
// rather than by name.
class AcceptedCommandLine : public ::testing::TestWithParam<ParseCase> {};

TEST_P(AcceptedCommandLine, GivesCommandOperandsAndOptions) {
    const ParseCase& c = GetParam();
    const Options options = parseCommandLine(c.args);
    EXPECT_EQ(options.command, c.command);
    EXPECT_EQ(options.input, c.input);
    EXPECT_EQ(options.output, c.output);
    EXPECT_EQ(options.raw, c.raw);
    EXPECT_EQ(options.keepDelay, c.keepDelay);
}

// In the "--" row, "--raw" and "-x" become the two operands and raw stays false. In the last row,
// help wins even after operands and leaves input and output empty, and info takes a single
// operand, so output stays empty.
INSTANTIATE_TEST_SUITE_P(
    CommandLine, AcceptedCommandLine,
    ::testing::Values(
        ParseCase{{"encode", "a.wav", "a.enc"}, Command::Encode, "a.wav", "a.enc", false, false},
        ParseCase{{"encode", "--raw", "a.pcm", "a.enc"}, Command::Encode, "a.pcm", "a.enc", true, false},
        ParseCase{{"encode", "a.pcm", "a.enc", "--raw"}, Command::Encode, "a.pcm", "a.enc", true, false},
        ParseCase{{"encode", "-", "-"}, Command::Encode, "-", "-", false, false},
        ParseCase{{"decode", "a.enc", "--keep-delay", "a.wav"}, Command::Decode, "a.enc", "a.wav", false, true},
        ParseCase{{"decode", "--raw", "--keep-delay", "-", "b.pcm"}, Command::Decode, "-", "b.pcm", true, true},
        ParseCase{{"decode", "--", "--raw", "-x"}, Command::Decode, "--raw", "-x", false, false},
        ParseCase{{"info", "a.enc"}, Command::Info, "a.enc", "", false, false},
        ParseCase{{"--help"}, Command::Help, "", "", false, false},
        ParseCase{{"-h"}, Command::Help, "", "", false, false},
        ParseCase{{"decode", "a.enc", "--help"}, Command::Help, "", "", false, false}));

// Each parameter is a whole argument list that must be refused; the suite is instantiated twice,
// under the prefixes CommandLine and LossOptions.
class RejectedCommandLine : public ::testing::TestWithParam<std::vector<std::string>> {};

TEST_P(RejectedCommandLine, IsAUsageError) {
    EXPECT_THROW(parseCommandLine(GetParam()), UsageError);
}

// Refused: no arguments, an unknown command, an option before the command, too few or too many
// operands, an option of another command, a short "-r" form, a value given to the "--raw" flag, an
// empty operand, and info with the wrong operand count or with --raw.
INSTANTIATE_TEST_SUITE_P(CommandLine, RejectedCommandLine,
                         ::testing::Values(std::vector<std::string>{}, std::vector<std::string>{"transcode", "a", "b"},
                                           std::vector<std::string>{"--verbose", "encode", "a", "b"},
                                           std::vector<std::string>{"encode", "a.wav"},
                                           std::vector<std::string>{"encode", "a.wav", "b.enc", "c"},
                                           std::vector<std::string>{"encode", "--keep-delay", "a.wav", "b.enc"},
                                           std::vector<std::string>{"encode", "-r", "a.wav", "b.enc"},
                                           std::vector<std::string>{"encode", "--raw=yes", "a.wav", "b.enc"},
                                           std::vector<std::string>{"decode", "a.enc", ""},
                                           std::vector<std::string>{"info"},
                                           std::vector<std::string>{"info", "--raw", "a.enc"},
                                           std::vector<std::string>{"info", "a.enc", "b.enc"}));

struct LossCase {
    std::vector<std::string> args;
    double percent;
    std::uint32_t seed;
    std::string lostFramesFile;
};

class AcceptedLossOptions : public ::testing::TestWithParam<LossCase> {};

// The first row shows the defaults when no loss option is given: percent 0, seed 1 and no list
// file.
TEST_P(AcceptedLossOptions, GiveThePercentSeedAndList) {
    const LossCase& c = GetParam();
    const Options options = parseCommandLine(c.args);
    EXPECT_EQ(options.command, Command::Decode);
    EXPECT_EQ(options.input, "a.enc");
    EXPECT_EQ(options.output, "a.wav");
    // EXPECT_EQ compares the doubles exactly, which holds here because 5, 12.5 and 100 are exactly
    // representable.
    EXPECT_EQ(options.lossPercent, c.percent);
    EXPECT_EQ(options.lossSeed, c.seed);
    EXPECT_EQ(options.lostFramesFile, c.lostFramesFile);
}

// The seed row uses 4294967295, the largest std::uint32_t, while the rejected table has
// 4294967296, one past it; likewise 100 percent is accepted and 101 is not. The "--loss 0" row
// shows that a zero percent may still be combined with --lost-frames.
INSTANTIATE_TEST_SUITE_P(
    CommandLine, AcceptedLossOptions,
    ::testing::Values(LossCase{{"decode", "a.enc", "a.wav"}, 0.0, 1, ""},
                      LossCase{{"decode", "--loss", "5", "a.enc", "a.wav"}, 5.0, 1, ""},
                      LossCase{{"decode", "--loss=12.5", "--seed", "7", "a.enc", "a.wav"}, 12.5, 7, ""},
                      LossCase{
                          {"decode", "a.enc", "--seed=4294967295", "a.wav", "--loss", "100"}, 100.0, 4294967295u, ""},
                      LossCase{{"decode", "--lost-frames", "lost.txt", "a.enc", "a.wav"}, 0.0, 1, "lost.txt"},
                      LossCase{{"decode", "--loss", "0", "--lost-frames=x.txt", "a.enc", "a.wav"}, 0.0, 1, "x.txt"}));

// Refused: a percent outside 0..100 or with a suffix, an empty "=" value, an option missing its
// value at the end, --seed without --loss, a negative or 33-bit seed, an empty list name, and loss
// options on encode or info.
INSTANTIATE_TEST_SUITE_P(
    LossOptions, RejectedCommandLine,
    ::testing::Values(std::vector<std::string>{"decode", "--loss", "101", "a.enc", "a.wav"},
                      std::vector<std::string>{"decode", "--loss", "-1", "a.enc", "a.wav"},
                      std::vector<std::string>{"decode", "--loss", "5%", "a.enc", "a.wav"},
                      std::vector<std::string>{"decode", "--loss=", "a.enc", "a.wav"},
                      std::vector<std::string>{"decode", "a.enc", "a.wav", "--loss"},
                      std::vector<std::string>{"decode", "--seed", "3", "a.enc", "a.wav"},
                      std::vector<std::string>{"decode", "--loss", "5", "--seed", "-3", "a.enc", "a.wav"},
                      std::vector<std::string>{"decode", "--loss", "5", "--seed", "4294967296", "a.enc", "a.wav"},
                      std::vector<std::string>{"decode", "--lost-frames=", "a.enc", "a.wav"},
                      std::vector<std::string>{"encode", "--loss", "5", "a.wav", "a.enc"},
                      std::vector<std::string>{"info", "--lost-frames", "x", "a.enc"}));

}  // namespace
}  // namespace nativeaudio::tools
