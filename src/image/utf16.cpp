/*
 * Converts between UTF-8 and UTF-16, replacing each malformed sequence or lone surrogate with
 * U+FFFD. It also turns text into UTF-16LE bytes for resources and reads such bytes back up to
 * their first zero unit.
 */
#include "image/utf16.h"

namespace dorvel {
namespace {

constexpr char32_t kReplacement = 0xFFFD;

// Expects a scalar value no larger than 0x10FFFF. Both callers pass only decoded or replaced
// values.
void AppendUtf8(std::string& out, char32_t cp) {
    if (cp < 0x80) {
        out += static_cast<char>(cp);
    } else if (cp < 0x800) {
        out += static_cast<char>(0xC0 | (cp >> 6));
        out += static_cast<char>(0x80 | (cp & 0x3F));
    } else if (cp < 0x10000) {
        out += static_cast<char>(0xE0 | (cp >> 12));
        out += static_cast<char>(0x80 | ((cp >> 6) & 0x3F));
        out += static_cast<char>(0x80 | (cp & 0x3F));
    } else {
        out += static_cast<char>(0xF0 | (cp >> 18));
        out += static_cast<char>(0x80 | ((cp >> 12) & 0x3F));
        out += static_cast<char>(0x80 | ((cp >> 6) & 0x3F));
        out += static_cast<char>(0x80 | (cp & 0x3F));
    }
}

}  // namespace

// Needs pos < text.size(). On any error it consumes just one byte, so decoding resumes at the next
// byte.
char32_t NextCodePoint(std::string_view text, size_t& pos) {
    const auto lead = static_cast<uint8_t>(text[pos]);
    size_t length = 1;
    char32_t cp = lead;
    char32_t minimum = 0;
    if (lead >= 0xF0 && lead <= 0xF4) {
        length = 4;
        cp = lead & 0x07U;
        minimum = 0x10000;
    } else if (lead >= 0xE0) {
        length = lead <= 0xEF ? 3 : 1;
        cp = lead & 0x0FU;
        minimum = 0x800;
    } else if (lead >= 0xC2) {
        length = 2;
        cp = lead & 0x1FU;
        minimum = 0x80;
    } else if (lead >= 0x80) {
        ++pos;
        return kReplacement;
    }
    // A sequence cut off at the end of the text is replaced too.
    if (length == 1 || pos + length > text.size()) {
        ++pos;
        return length == 1 && lead < 0x80 ? cp : kReplacement;
    }
    for (size_t i = 1; i < length; ++i) {
        const auto next = static_cast<uint8_t>(text[pos + i]);
        if ((next & 0xC0U) != 0x80U) {
            ++pos;
            return kReplacement;
        }
        cp = (cp << 6) | (next & 0x3FU);
    }
    // Rejects overlong forms (E0 80 80 decodes to 0, below 0x800), values above 0x10FFFF and
    // surrogates.
    if (cp < minimum || cp > 0x10FFFF || (cp >= 0xD800 && cp <= 0xDFFF)) {
        ++pos;
        return kReplacement;
    }
    pos += length;
    return cp;
}

std::string Utf16ToUtf8(std::u16string_view text) {
    std::string out;
    out.reserve(text.size());
    for (size_t i = 0; i < text.size(); ++i) {
        const char16_t unit = text[i];
        // A high surrogate followed by a low one combines. Example: D83D DE00 gives 0x10000 +
        // (0x3D << 10) + 0x200 = 0x1F600.
        if (unit >= 0xD800 && unit <= 0xDBFF && i + 1 < text.size() && text[i + 1] >= 0xDC00 &&
            text[i + 1] <= 0xDFFF) {
            AppendUtf8(out, 0x10000 + ((static_cast<char32_t>(unit) - 0xD800) << 10) +
                                (static_cast<char32_t>(text[i + 1]) - 0xDC00));
            ++i;
        } else if (unit >= 0xD800 && unit <= 0xDFFF) {
            AppendUtf8(out, kReplacement);
        } else {
            AppendUtf8(out, unit);
        }
    }
    return out;
}

std::u16string Utf8ToUtf16(std::string_view text) {
    std::u16string out;
    out.reserve(text.size());
    size_t pos = 0;
    while (pos < text.size()) {
        const char32_t cp = NextCodePoint(text, pos);
        // Code points above the BMP are split back into a high and a low surrogate.
        if (cp >= 0x10000) {
            out += static_cast<char16_t>(0xD800 + ((cp - 0x10000) >> 10));
            out += static_cast<char16_t>(0xDC00 + ((cp - 0x10000) & 0x3FF));
        } else {
            out += static_cast<char16_t>(cp);
        }
    }
    return out;
}

std::vector<std::uint8_t> EncodeUtf16Le(std::string_view utf8) {
    std::vector<std::uint8_t> out;
    for (const char16_t unit : Utf8ToUtf16(utf8)) {
        out.push_back(static_cast<std::uint8_t>(unit & 0xFF));
        out.push_back(static_cast<std::uint8_t>(unit >> 8));
    }
    return out;
}

// Stops at the first zero unit. An odd last byte is read as a low byte with a zero high byte.
std::string DecodeUtf16Le(std::span<const std::uint8_t> bytes) {
    std::u16string units;
    for (std::size_t i = 0; i < bytes.size(); i += 2) {
        const auto high = i + 1 < bytes.size() ? bytes[i + 1] : std::uint8_t{0};
        const auto unit = static_cast<char16_t>(bytes[i] | high << 8);
        if (unit == 0) {
            break;
        }
        units.push_back(unit);
    }
    return Utf16ToUtf8(units);
}

}  // namespace dorvel
