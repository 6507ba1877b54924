/*
 * Converts text between UTF-16 and standard UTF-8 by hand, one code point at a time. utf16ToUtf8
 * joins surrogate pairs into code points and has appendUtf8 pick a sequence length from each
 * value. fileNameFromUtf16 refuses a name holding U+0000 before converting it. utf8ToUtf16 reads
 * the sequence length from the lead byte, gathers the continuation bytes, and checks the result
 * before writing one or two units.
 */
#include "jni/TextConversion.h"

#include <cstdint>

namespace nativeaudio::jni {

namespace {

constexpr char32_t ReplacementCharacter = 0xFFFD;
constexpr char UnpairedSurrogateByte = '?';

bool isHighSurrogate(char16_t unit) {
    return unit >= 0xD800 && unit <= 0xDBFF;
}
bool isLowSurrogate(char16_t unit) {
    return unit >= 0xDC00 && unit <= 0xDFFF;
}

void appendUtf8(std::string& out, char32_t codePoint) {
    // The cast through unsigned char keeps only the low eight bits, so each byte value is pushed
    // unchanged into the char string.
    auto byte = [&out](std::uint32_t value) { out.push_back(static_cast<char>(static_cast<unsigned char>(value))); };
    if (codePoint < 0x80) {
        byte(codePoint);
    } else if (codePoint < 0x800) {
        byte(0xC0 | (codePoint >> 6));
        byte(0x80 | (codePoint & 0x3F));
    } else if (codePoint < 0x10000) {
        byte(0xE0 | (codePoint >> 12));
        byte(0x80 | ((codePoint >> 6) & 0x3F));
        byte(0x80 | (codePoint & 0x3F));
    } else {
        // Code points here come only from surrogate pairs, so they are at most 0x10FFFF. U+1F600
        // gives F0, 80|1F=9F, 80|18=98, 80|00=80.
        byte(0xF0 | (codePoint >> 18));
        byte(0x80 | ((codePoint >> 12) & 0x3F));
        byte(0x80 | ((codePoint >> 6) & 0x3F));
        byte(0x80 | (codePoint & 0x3F));
    }
}

}  // namespace

std::string utf16ToUtf8(std::u16string_view text) {
    std::string out;
    // Three bytes per unit is enough: a lone unit takes at most three bytes, and a pair takes four
    // bytes for two units.
    out.reserve(text.size() * 3);
    for (std::size_t i = 0; i < text.size(); ++i) {
        const char16_t unit = text[i];
        // The bound check keeps a high surrogate at the end from reading past the text. D83D DE00
        // gives high 0x3D and low 0x200; (0x3D<<10)|0x200 = 0xF600, plus 0x10000 is U+1F600.
        if (isHighSurrogate(unit) && i + 1 < text.size() && isLowSurrogate(text[i + 1])) {
            const char32_t high = unit - 0xD800u;
            const char32_t low = text[i + 1] - 0xDC00u;
            appendUtf8(out, 0x10000 + ((high << 10) | low));
            ++i;
        } else if (isHighSurrogate(unit) || isLowSurrogate(unit)) {
            out.push_back(UnpairedSurrogateByte);
        } else {
            appendUtf8(out, unit);
        }
    }
    return out;
}

std::optional<std::string> fileNameFromUtf16(std::u16string_view name) {
    if (name.find(u'\0') != std::u16string_view::npos) {
        return std::nullopt;
    }
    return utf16ToUtf8(name);
}

std::u16string utf8ToUtf16(std::string_view text) {
    std::u16string out;
    // Each input byte yields at most one unit, because a two-unit pair needs four bytes.
    out.reserve(text.size());
    std::size_t i = 0;
    while (i < text.size()) {
        const auto lead = static_cast<unsigned char>(text[i]);
        std::size_t length = 0;
        char32_t codePoint = 0;
        char32_t smallest = 0;
        if (lead < 0x80) {
            out.push_back(lead);
            ++i;
            continue;
        }
        // C0 and C1 are left out because they only start overlong forms. Those bytes, F5 to FF,
        // and stray continuation bytes keep length 0 and fall through to U+FFFD.
        if (lead >= 0xC2 && lead <= 0xDF) {
            length = 2;
            codePoint = lead & 0x1Fu;
            smallest = 0x80;
        } else if (lead >= 0xE0 && lead <= 0xEF) {
            length = 3;
            codePoint = lead & 0x0Fu;
            smallest = 0x800;
        } else if (lead >= 0xF0 && lead <= 0xF4) {
            length = 4;
            codePoint = lead & 0x07u;
            smallest = 0x10000;
        }
        std::size_t used = 1;
        // The loop stops at a byte that is not a continuation, or at the end of the text. The
        // stopping byte is not consumed, so "\xE2\x82A" becomes one U+FFFD followed by 'A'.
        while (length != 0 && used < length && i + used < text.size()) {
            const auto next = static_cast<unsigned char>(text[i + used]);
            if ((next & 0xC0u) != 0x80u) {
                break;
            }
            codePoint = (codePoint << 6) | (next & 0x3Fu);
            ++used;
        }
        // The lower bound `smallest` rejects overlong forms: E0 80 80 decodes to 0, which is below
        // 0x800.
        const bool valid = length != 0 && used == length && codePoint >= smallest && codePoint <= 0x10FFFF &&
                           !(codePoint >= 0xD800 && codePoint <= 0xDFFF);
        if (!valid) {
            out.push_back(static_cast<char16_t>(ReplacementCharacter));
        } else if (codePoint < 0x10000) {
            out.push_back(static_cast<char16_t>(codePoint));
        } else {
            const char32_t offset = codePoint - 0x10000;
            out.push_back(static_cast<char16_t>(0xD800 + (offset >> 10)));
            out.push_back(static_cast<char16_t>(0xDC00 + (offset & 0x3FF)));
        }
        // An invalid lead byte leaves used at 1, so each such byte becomes its own U+FFFD.
        i += used;
    }
    return out;
}

}  // namespace nativeaudio::jni
