/*
 * Checks the error texts: every code from 0 through LastSoundError has a non-empty sentence that
 * ends in a full stop, stays within MaxSoundErrorTextLength and differs from all others. Codes
 * beyond that range get a generic sentence with their number.
 */
#include <gtest/gtest.h>

#include <set>

#include "platform/SoundError.h"

namespace nativeaudio::platform {
namespace {

TEST(SoundError, EveryCodeHasItsOwnSentenceWithinTheLimit) {
    std::set<std::string> seen;
    for (SoundResult code = 0; code <= toResult(LastSoundError); ++code) {
        const std::string text = soundErrorText(code);
        EXPECT_FALSE(text.empty()) << code;
        EXPECT_LE(text.size(), MaxSoundErrorTextLength) << code;
        EXPECT_EQ(text.back(), '.') << code;
        EXPECT_TRUE(seen.insert(text).second) << "duplicate text for " << code;
    }
}

TEST(SoundError, UnknownCodesAreNamed) {
    EXPECT_EQ(soundErrorText(4000000000u), "Unknown sound device error 4000000000.");
    EXPECT_LE(soundErrorText(0xFFFFFFFFu).size(), MaxSoundErrorTextLength);
}

}  // namespace
}  // namespace nativeaudio::platform
