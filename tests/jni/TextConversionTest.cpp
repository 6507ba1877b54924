/*
 * Tests the conversions between UTF-16 and UTF-8 and the file-name check built on them.
 * utf16ToUtf8 is checked against byte rows at the edges of each encoding length and turns each
 * unpaired surrogate into '?'. utf8ToUtf16 decodes valid input and puts U+FFFD for malformed
 * sequences as its rows fix, while fileNameFromUtf16 refuses names containing a null character. A
 * round trip over every non-surrogate code point and a comparison with iconv check both directions
 * beyond the rows.
 */
#include "jni/TextConversion.h"

#include <gtest/gtest.h>
#include <iconv.h>

#include <cstdint>
#include <string>

namespace nativeaudio::jni {
namespace {

struct Utf8Case {
    const char* name;
    std::u16string utf16;
    std::string utf8;
};

class Utf16ToUtf8 : public testing::TestWithParam<Utf8Case> {};

TEST_P(Utf16ToUtf8, EncodesAsJavasUtf8Encoder) {
    EXPECT_EQ(utf16ToUtf8(GetParam().utf16), GetParam().utf8);
}

// Rows sit on both sides of each length boundary: U+007F/U+0080 for one to two bytes,
// U+07FF/U+0800 for two to three, U+FFFF as the last three-byte form. For example, U+00E9 is 00011
// 101001 in eleven bits, giving 110 00011 = C3 and 10 101001 = A9.
INSTANTIATE_TEST_SUITE_P(Cases, Utf16ToUtf8,
                         testing::Values(Utf8Case{"Empty", u"", ""}, Utf8Case{"Ascii", u"speech.enc", "speech.enc"},
                                         Utf8Case{"LastOneByte", u"\u007F", "\x7F"},
                                         Utf8Case{"FirstTwoByte", u"\u0080", "\xC2\x80"},
                                         Utf8Case{"LatinSmallEAcute", u"\u00E9", "\xC3\xA9"},
                                         Utf8Case{"CyrillicZhe", u"\u0416", "\xD0\x96"},
                                         Utf8Case{"LastTwoByte", u"\u07FF", "\xDF\xBF"},
                                         Utf8Case{"FirstThreeByte", u"\u0800", "\xE0\xA0\x80"},
                                         Utf8Case{"LastBmp", u"\uFFFF", "\xEF\xBF\xBF"},
                                         Utf8Case{"SurrogatePairIsOneCodePoint", u"\U0001F600", "\xF0\x9F\x98\x80"},
                                         Utf8Case{"LastCodePoint", u"\U0010FFFF", "\xF4\x8F\xBF\xBF"},
                                         Utf8Case{"MixedName", u"r\u00E9c \u0416 \U0001F600.enc",
                                                  "r\xC3\xA9"
                                                  "c \xD0\x96 \xF0\x9F\x98\x80.enc"},
                                         Utf8Case{"LoneHighSurrogateAtEnd", std::u16string{u'a', 0xD83D}, "a?"},
                                         Utf8Case{"LoneLowSurrogate", std::u16string{0xDE00, u'b'}, "?b"},
                                         Utf8Case{"ReversedPair", std::u16string{0xDE00, 0xD83D}, "??"},
                                         Utf8Case{"HighSurrogateBeforeLetter", std::u16string{0xD83D, u'x'}, "?x"}),
                         [](const testing::TestParamInfo<Utf8Case>& row) { return row.param.name; });

TEST(FileNameFromUtf16, IsTheUtf8FormOfAnOrdinaryName) {
    EXPECT_EQ(fileNameFromUtf16(u"/tmp/\u0416\U0001F600"), std::string("/tmp/\xD0\x96\xF0\x9F\x98\x80"));
}

// A name with an embedded null would be cut short at the null as a C string, so it is refused with
// nullopt instead of yielding a shorter name; a name made of a single null is refused too.
TEST(FileNameFromUtf16, RefusesANameThatANullCharacterWouldCutShort) {
    EXPECT_EQ(fileNameFromUtf16(std::u16string{u'a', 0, u'b'}), std::nullopt);
    EXPECT_EQ(fileNameFromUtf16(std::u16string(1, 0)), std::nullopt);
}

// Unlike a name holding a null, an empty name comes back as an empty string, not nullopt.
TEST(FileNameFromUtf16, KeepsAnEmptyNameForTheSystemToRefuse) {
    EXPECT_EQ(fileNameFromUtf16(u""), std::string());
}

struct Utf16Case {
    const char* name;
    std::string utf8;
    std::u16string utf16;
};

class Utf8ToUtf16 : public testing::TestWithParam<Utf16Case> {};

// The rows fix how many U+FFFD bad input yields: the two-byte overlong C0 80 gives two, while the
// three-byte overlong E0 80 80, the encoded surrogate ED A0 80 and F4 90 80 80 past the last code
// point each give one.
TEST_P(Utf8ToUtf16, DecodesAndReplacesEachMalformedSequenceOnce) {
    EXPECT_EQ(utf8ToUtf16(GetParam().utf8), GetParam().utf16);
}

// MixerMessage is the same Cyrillic text the descriptor-shortage host test expects as an exception
// message.
INSTANTIATE_TEST_SUITE_P(
    Cases, Utf8ToUtf16,
    testing::Values(Utf16Case{"Empty", "", u""},
                    Utf16Case{
                        "MixerMessage",
                        "\xD0\x9E\xD1\x82\xD1\x81\xD1\x83\xD1\x82\xD1\x81\xD1\x82\xD0\xB2\xD1\x83\xD1\x8E\xD1\x82 "
                        "\xD0\xBC\xD0\xB8\xD0\xBA\xD1\x88\xD0\xB5\xD1\x80\xD1\x8B!",
                        u"Отсутствуют микшеры!"},
                    Utf16Case{"TwoAndThreeByte", "\xC3\xA9\xE2\x82\xAC", u"\u00E9\u20AC"},
                    Utf16Case{"FourByteIsASurrogatePair", "\xF0\x9F\x98\x80", u"\U0001F600"},
                    Utf16Case{"LastCodePoint", "\xF4\x8F\xBF\xBF", u"\U0010FFFF"},
                    Utf16Case{"StrayContinuationByte",
                              "a\x80"
                              "b",
                              u"a\uFFFDb"},
                    Utf16Case{"CutShortAtTheEnd", "a\xE2\x82", u"a\uFFFD"},
                    Utf16Case{"CutShortBeforeALetter", "\xE2\x82z", u"\uFFFDz"},
                    Utf16Case{"OverlongTwoByte", "\xC0\x80", u"\uFFFD\uFFFD"},
                    Utf16Case{"OverlongThreeByte", "\xE0\x80\x80", u"\uFFFD"},
                    Utf16Case{"EncodedSurrogate", "\xED\xA0\x80", u"\uFFFD"},
                    Utf16Case{"BeyondTheLastCodePoint", "\xF4\x90\x80\x80", u"\uFFFD"},
                    Utf16Case{"ImpossibleLeadByte", "\xFF", u"\uFFFD"}),
    [](const testing::TestParamInfo<Utf16Case>& row) { return row.param.name; });

// Every character, through both conversions, comes back as it was.
TEST(TextConversion, EveryCodePointSurvivesTheRoundTrip) {
    // Starts at 1, so U+0000 is not part of the round trip.
    for (char32_t codePoint = 1; codePoint <= 0x10FFFF; ++codePoint) {
        // Surrogate code points are not characters; alone they would come back as '?' rather than
        // themselves, so they are skipped.
        if (codePoint >= 0xD800 && codePoint <= 0xDFFF) {
            continue;
        }
        std::u16string text;
        if (codePoint < 0x10000) {
            text.push_back(static_cast<char16_t>(codePoint));
        } else {
            // Splits into a surrogate pair: for U+1F600, 0x1F600 - 0x10000 = 0xF600, whose top ten
            // bits 0x3D give 0xD83D and low ten bits 0x200 give 0xDE00.
            text.push_back(static_cast<char16_t>(0xD800 + ((codePoint - 0x10000) >> 10)));
            text.push_back(static_cast<char16_t>(0xDC00 + ((codePoint - 0x10000) & 0x3FF)));
        }
        // ASSERT stops at the first code point that fails instead of reporting up to a million,
        // and prints it in hex.
        ASSERT_EQ(utf8ToUtf16(utf16ToUtf8(text)), text) << "U+" << std::hex << static_cast<std::uint32_t>(codePoint);
    }
}

// The UTF-8 of valid text against the system's own converter, an independent reference.
TEST(TextConversion, AgreesWithIconvOnValidText) {
    const std::u16string text = u"A\u00E9\u0416\u20AC\uFFFD\U0001F600\U0010FFFF z";
    // iconv_open reports failure as (iconv_t)-1, not a null pointer.
    iconv_t converter = iconv_open("UTF-8", "UTF-16LE");
    ASSERT_NE(converter, reinterpret_cast<iconv_t>(-1));
    std::string in;
    for (const char16_t unit : text) {
        // Low byte first, matching the explicit UTF-16LE so no byte order mark is needed.
        in.push_back(static_cast<char>(unit & 0xFF));
        in.push_back(static_cast<char>(unit >> 8));
    }
    // Twice the input bytes is enough: a unit of 2 bytes becomes at most 3 UTF-8 bytes, and a pair
    // of 4 bytes becomes 4.
    std::string out(in.size() * 2, '\0');
    char* inPtr = in.data();
    char* outPtr = out.data();
    std::size_t inLeft = in.size();
    std::size_t outLeft = out.size();
    // iconv returns (size_t)-1 on error and lowers outLeft by the bytes it wrote.
    ASSERT_NE(iconv(converter, &inPtr, &inLeft, &outPtr, &outLeft), static_cast<std::size_t>(-1));
    iconv_close(converter);
    // Trims the unused tail, leaving only the bytes iconv produced.
    out.resize(out.size() - outLeft);
    EXPECT_EQ(utf16ToUtf8(text), out);
    EXPECT_EQ(utf8ToUtf16(out), text);
}

}  // namespace
}  // namespace nativeaudio::jni
