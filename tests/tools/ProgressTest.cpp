// Progress appears on standard error only for long inputs and only on a terminal.

#include <gtest/gtest.h>

#include <string>

#include "AudioFixtures.h"
#include "CaseName.h"
#include "ScratchDirectory.h"
#include "ToolProcess.h"

namespace nativeaudio::tools::testing {
namespace {

// seconds is the input length at 16 kHz, terminal puts standard error on a pseudo-terminal, and
// expectProgress says whether "encoding 100%" must appear.
struct ProgressCase {
    const char* name;
    int seconds;
    bool terminal;
    bool expectProgress;
};

class ProgressDisplay : public ::testing::TestWithParam<ProgressCase> {};

TEST_P(ProgressDisplay, AppearsOnlyForLongInputsOnATerminal) {
    const ProgressCase& c = GetParam();
    const ScratchDirectory dir;
    // At 16000 samples per second, 12 seconds gives 192000 samples and 2 seconds gives 32000.
    const auto length = static_cast<std::size_t>(c.seconds) * 16000;
    writeRawPcm(dir / "in.raw", toneBurst(length, 0, length, 200.0, 3000.0));
    const std::vector<std::string> args{"encode", "--raw", "in.raw", "out.enc"};

    const ToolRun run =
        c.terminal ? runSpeechcodecWithTerminalStderr(dir.path(), args) : runSpeechcodec(dir.path(), args);

    EXPECT_EQ(run.exitCode, 0);
    if (c.expectProgress) {
        EXPECT_NE(run.err.find("encoding 100%"), std::string::npos) << run.err;
    } else {
        // With no progress expected, standard error must be wholly empty, not just free of the
        // percentage.
        EXPECT_EQ(run.err, "");
    }
}

// The two terminal cases show the length rule, and the redirected long input shows the terminal
// rule.
INSTANTIATE_TEST_SUITE_P(Speechcodec, ProgressDisplay,
                         ::testing::Values(ProgressCase{"LongInputOnTerminal", 12, true, true},
                                           ProgressCase{"ShortInputOnTerminal", 2, true, false},
                                           ProgressCase{"LongInputRedirected", 12, false, false}),
                         CaseName());

}  // namespace
}  // namespace nativeaudio::tools::testing
