// "-" for standard input and output: a pipeline gives the same bytes as files do.

#include <gtest/gtest.h>
#include <sndfile.h>

#include <string>

#include "AudioFixtures.h"
#include "CaseName.h"
#include "ScratchDirectory.h"
#include "ToolProcess.h"

namespace nativeaudio::tools::testing {
namespace {

// Each case is a pair of shell commands that must print the same bytes: withFiles goes through
// named files and cats the result, and withPipes feeds the same input through "-" for standard
// input and output.
struct PipeCase {
    const char* name;
    std::string withFiles;  // shell command that leaves its result on standard output
    // This command must also leave standard error empty, because the test requires pipes.err to be
    // "".
    std::string withPipes;
};

class Pipeline : public ::testing::TestWithParam<PipeCase> {};

TEST_P(Pipeline, GivesTheSameBytesAsFiles) {
    const PipeCase& c = GetParam();
    const ScratchDirectory dir;
    // Every input that any case reads is written before either command runs, so both commands in a
    // pair see identical files.
    const Samples speech = toneBurst(5000, 200, 4700, 350.0, 7000.0);
    writeAudio(dir / "speech.wav", speech, 16000, 1, SF_FORMAT_WAV | SF_FORMAT_PCM_16);
    writeAudio(dir / "stereo.wav", interleave(speech, speech), 44100, 2, SF_FORMAT_WAV | SF_FORMAT_PCM_16);
    writeRawPcm(dir / "speech.raw", speech);
    // speech.enc is made through files here, so the decode and info cases start from the same
    // bytes in both commands.
    ASSERT_EQ(runSpeechcodec(dir.path(), {"encode", "speech.wav", "speech.enc"}).exitCode, 0);

    const ToolRun files = runShell(dir.path(), c.withFiles);
    const ToolRun pipes = runShell(dir.path(), c.withPipes);

    ASSERT_EQ(files.exitCode, 0) << files.err;
    ASSERT_EQ(pipes.exitCode, 0) << pipes.err;
    // Only the pipeline must be silent on standard error; the file run's standard error is only
    // printed when it fails.
    EXPECT_EQ(pipes.err, "");
    // Without this, two commands that both printed nothing would pass the equality below.
    EXPECT_FALSE(files.out.empty());
    // A plain == keeps the large binary outputs out of the failure message; only the two sizes are
    // printed.
    EXPECT_TRUE(pipes.out == files.out) << "outputs differ: " << pipes.out.size() << " vs " << files.out.size()
                                        << " bytes";
}

// The redirected case reaches standard input and output through plain files rather than pipes, and
// the Info case checks that info also reads "-".
INSTANTIATE_TEST_SUITE_P(
    Speechcodec, Pipeline,
    ::testing::Values(PipeCase{"EncodeWav", "$SPEECHCODEC encode speech.wav out.enc && cat out.enc",
                               "cat speech.wav | $SPEECHCODEC encode - - | cat"},
                      PipeCase{"EncodeResampledStereoWav", "$SPEECHCODEC encode stereo.wav out.enc && cat out.enc",
                               "cat stereo.wav | $SPEECHCODEC encode - - | cat"},
                      PipeCase{"EncodeWavRedirectedFromFile", "$SPEECHCODEC encode speech.wav out.enc && cat out.enc",
                               "$SPEECHCODEC encode - - < speech.wav > piped.enc && cat piped.enc"},
                      PipeCase{"EncodeRaw", "$SPEECHCODEC encode --raw speech.raw out.enc && cat out.enc",
                               "cat speech.raw | $SPEECHCODEC encode --raw - - | cat"},
                      PipeCase{"DecodeWav", "$SPEECHCODEC decode speech.enc out.wav && cat out.wav",
                               "cat speech.enc | $SPEECHCODEC decode - - | cat"},
                      PipeCase{"DecodeWavKeepingDelay",
                               "$SPEECHCODEC decode --keep-delay speech.enc out.wav && cat out.wav",
                               "cat speech.enc | $SPEECHCODEC decode --keep-delay - - | cat"},
                      PipeCase{"DecodeRaw", "$SPEECHCODEC decode --raw speech.enc out.raw && cat out.raw",
                               "cat speech.enc | $SPEECHCODEC decode --raw - - | cat"},
                      PipeCase{"EncodeThenDecode",
                               "$SPEECHCODEC encode speech.wav a.enc && $SPEECHCODEC decode a.enc a.wav && cat a.wav",
                               "cat speech.wav | $SPEECHCODEC encode - - | $SPEECHCODEC decode - - | cat"},
                      PipeCase{"Info", "$SPEECHCODEC info speech.enc", "cat speech.enc | $SPEECHCODEC info -"}),
    CaseName());

}  // namespace
}  // namespace nativeaudio::tools::testing
