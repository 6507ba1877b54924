/*
 * Checks the text soundErrorText gives for each SoundResult on Windows. Codes with a WinMM
 * counterpart must give WinMM's exact wording. Every code from 1 through TimedOut must give a
 * non-empty text within MaxSoundErrorTextLength and without a line break. Codes without a
 * counterpart keep the layer's own sentences, and an unknown code gets a sentence that carries its
 * number.
 */
#include <gtest/gtest.h>

#include <string>

#include "platform/SoundError.h"

// Error texts on Windows: WinMM's own words (from its error-text function, as UTF-8)
// for the codes that come from WinMM, the layer's sentences for the others.

namespace nativeaudio::platform {
namespace {

// One expected text per code, compared with EXPECT_EQ, so it must match byte for byte, including
// the final period.
struct TextCase {
    SoundError code;
    const char* text;
};

TEST(WinMmErrorText, CodesFromWinMmGiveWinMmsOwnWordsOnOneLine) {
    const TextCase cases[] = {
        {SoundError::NotOpen, "The specified device handle is invalid."},
        {SoundError::NoDriver, "There is no driver installed on your system!"},
        {SoundError::StillPlaying,
         "Cannot perform this operation while media data is still playing. Reset the device, or wait until the "
         "data is finished playing."},
    };
    for (const TextCase& c : cases) {
        EXPECT_EQ(soundErrorText(toResult(c.code)), c.text);
    }
    // Walks every numeric result from 1 up to TimedOut's value, so codes that the tables do not
    // name are held to the same length and one-line rules.
    for (SoundResult code = 1; code <= toResult(SoundError::TimedOut); ++code) {
        const std::string text = soundErrorText(code);
        EXPECT_FALSE(text.empty()) << code;
        EXPECT_LE(text.size(), MaxSoundErrorTextLength) << code;
        EXPECT_EQ(text.find_first_of("\r\n"), std::string::npos) << code;
    }
}

TEST(WinMmErrorText, CodesWithoutAWinMmCounterpartKeepTheLayersSentence) {
    const TextCase cases[] = {
        {SoundError::ServerUnreachable, "The sound server could not be reached."},
        {SoundError::ServerLost, "The connection to the sound server was lost."},
        {SoundError::TimedOut, "The sound server did not answer in time."},
    };
    for (const TextCase& c : cases) {
        EXPECT_EQ(soundErrorText(toResult(c.code)), c.text);
    }
    // 4242 is not one of the named codes, so the text is the fallback sentence with the number
    // written in decimal.
    EXPECT_EQ(soundErrorText(4242), "Unknown sound device error 4242.");
}

}  // namespace
}  // namespace nativeaudio::platform
