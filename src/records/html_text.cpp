/*
 * Cleans record text for HTML reports. ForEachCharacter walks the raw bytes, checks each UTF-8
 * sequence with SequenceLength, and passes on either the sequence or U+FFFD. HtmlText escapes what
 * it receives, while ShortText counts and cuts. FixedNumber formats with to_chars, which ignores
 * the locale.
 */
#include "records/html_text.h"

#include <charconv>
#include <cmath>

namespace dorvel {
namespace {

// The UTF-8 bytes of U+FFFD; being three bytes long, they pass through Escaped unchanged.
constexpr std::string_view kReplacement = "\xEF\xBF\xBD";

// The length of the valid UTF-8 sequence at text[at], or 0 when there is none.
size_t SequenceLength(std::string_view text, size_t at) {
    const auto byte = [&](size_t i) { return static_cast<unsigned char>(text[i]); };
    const unsigned char lead = byte(at);
    if (lead < 0x80) {
        return 1;
    }
    size_t length = 0;
    unsigned char low = 0x80;
    unsigned char high = 0xBF;
    // 0xC0 and 0xC1 could only start overlong forms, 0xF5 and above only code points past
    // U+10FFFF, and lone continuation bytes start nothing, so all of them reach the final else.
    if (lead >= 0xC2 && lead <= 0xDF) {
        length = 2;
    } else if (lead >= 0xE0 && lead <= 0xEF) {
        length = 3;
        low = lead == 0xE0 ? 0xA0 : 0x80;   // no overlong form
        high = lead == 0xED ? 0x9F : 0xBF;  // no surrogate
    } else if (lead >= 0xF0 && lead <= 0xF4) {
        length = 4;
        low = lead == 0xF0 ? 0x90 : 0x80;
        high = lead == 0xF4 ? 0x8F : 0xBF;  // nothing past U+10FFFF
    } else {
        return 0;
    }
    // The length test comes first, so a sequence cut off by the end is never read past: a trailing
    // lone 0xE2 gives 0.
    if (at + length > text.size() || byte(at + 1) < low || byte(at + 1) > high) {
        return 0;
    }
    for (size_t i = at + 2; i < at + length; ++i) {
        if (byte(i) < 0x80 || byte(i) > 0xBF) {
            return 0;
        }
    }
    return length;
}

// The text as valid UTF-8 without control characters, one character a piece.
template <typename Each>
void ForEachCharacter(std::string_view raw, Each each) {
    size_t at = 0;
    while (at < raw.size()) {
        const size_t length = SequenceLength(raw, at);
        const unsigned char c = static_cast<unsigned char>(raw[at]);
        const bool control = length == 1 && ((c < 0x20 && c != '\t' && c != '\n') || c == 0x7F);
        // A bad sequence costs one byte and one U+FFFD, and the next byte is tried as a new lead:
        // "\xE2\x82" then "A" becomes two replacements and A.
        if (length == 0 || control) {
            each(kReplacement);
            ++at;
            continue;
        }
        each(raw.substr(at, length));
        at += length;
    }
}

std::string_view Escaped(std::string_view character) {
    // Only single-byte characters can be markup; multi-byte sequences, U+FFFD among them, are
    // returned as they are.
    if (character.size() != 1) {
        return character;
    }
    switch (character[0]) {
        case '&':
            return "&amp;";
        case '<':
            return "&lt;";
        case '>':
            return "&gt;";
        case '"':
            return "&quot;";
        case '\'':
            return "&#39;";
        default:
            return character;
    }
}

}  // namespace

std::string HtmlText(std::string_view raw) {
    std::string text;
    text.reserve(raw.size());
    ForEachCharacter(raw, [&](std::string_view character) { text += Escaped(character); });
    return text;
}

std::string ShortText(std::string_view raw, size_t limit) {
    std::string text;
    size_t count = 0;
    bool cut = false;
    ForEachCharacter(raw, [&](std::string_view character) {
        // Every character counts as one, replacements included: "abcdef" with limit 4 gives
        // "abcd...", with 6 or more "abcdef"; markup is not escaped here.
        if (count++ < limit) {
            text += character;
        } else {
            cut = true;
        }
    });
    return cut ? text + "..." : text;
}

std::string FixedNumber(double value, int decimals) {
    if (!std::isfinite(value)) {
        return "0";
    }
    char text[64];
    const std::to_chars_result written =
        std::to_chars(text, text + sizeof text, value, std::chars_format::fixed, decimals);
    // to_chars fails when the digits do not fit the 64 bytes (1e300 with 2 decimals needs over
    // 300), and then "0" is written, as for NaN and infinity.
    return written.ec == std::errc() ? std::string(text, written.ptr) : std::string("0");
}

}  // namespace dorvel
