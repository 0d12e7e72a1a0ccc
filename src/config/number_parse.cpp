/*
 * Parses integers from settings text under several rules. The signed ones share TakeSign and
 * HexDigitValue, and every rule stops at the first non-digit. ParseProfileInt always gives a
 * 32-bit number, wrapping on overflow. ParseHexAwareInt64 reports no number when no digit was
 * read, and ParseHexAwareInt and ParseUsbId narrow its result. ParseHexDigits accepts only bare
 * hexadecimal digits.
 */
#include "config/number_parse.h"
#include "hid/hex_digit.h"

namespace dorvel {
namespace {

bool IsBlank(char c) {
    // Blank means a space or any character from tab to CR: tab, LF, VT, FF and CR.
    return c == ' ' || (c >= '\t' && c <= '\r');
}

// Consumes an optional sign; true when it was a minus.
bool TakeSign(std::string_view& text) {
    if (!text.empty() && (text.front() == '-' || text.front() == '+')) {
        const bool negative = text.front() == '-';
        text.remove_prefix(1);
        return negative;
    }
    return false;
}

}  // namespace

// Leading blanks are not skipped here, unlike ParseHexAwareInt64. "0x1F" gives 31 and "-12abc"
// gives -12.
int32_t ParseProfileInt(std::string_view text) {
    const bool negative = TakeSign(text);
    uint32_t base = 10;
    if (text.size() >= 2 && text[0] == '0' && (text[1] == 'x' || text[1] == 'X')) {
        base = 16;
        text.remove_prefix(2);
    }
    uint32_t value = 0;
    for (const char c : text) {
        const int digit = HexDigitValue(c);
        // A digit value at or above the base ends the number, so in base 10 a hexadecimal letter
        // stops it.
        if (digit < 0 || static_cast<uint32_t>(digit) >= base) {
            break;
        }
        value = value * base + static_cast<uint32_t>(digit);
    }
    if (negative) {
        // Negation is done on unsigned values, so "-1" becomes 0xFFFFFFFF, which reads back as -1.
        // "4294967297" wraps to 1.
        value = 0U - value;
    }
    return static_cast<int32_t>(value);
}

std::optional<int64_t> ParseHexAwareInt64(std::string_view text) {
    while (!text.empty() && IsBlank(text.front())) {
        text.remove_prefix(1);
    }
    const bool negative = TakeSign(text);
    uint64_t base = 10;
    if (text.size() >= 2 && text[0] == '0' && (text[1] == 'x' || text[1] == 'X')) {
        base = 16;
        text.remove_prefix(2);
    }
    uint64_t value = 0;
    size_t digits = 0;
    for (const char c : text) {
        const int digit = HexDigitValue(c);
        if (digit < 0 || static_cast<uint64_t>(digit) >= base) {
            break;
        }
        value = value * base + static_cast<uint64_t>(digit);
        ++digits;
    }
    // "0x", "-" or empty text read no digits and give no number rather than 0.
    if (digits == 0) {
        return std::nullopt;
    }
    if (negative) {
        value = 0U - value;
    }
    return static_cast<int64_t>(value);
}

std::optional<int32_t> ParseHexAwareInt(std::string_view text) {
    const auto value = ParseHexAwareInt64(text);
    if (!value) {
        return std::nullopt;
    }
    // Only the low 32 bits are kept, so 0x100000005 gives 5.
    return static_cast<int32_t>(static_cast<uint32_t>(static_cast<uint64_t>(*value)));
}

std::optional<uint16_t> ParseUsbId(std::string_view text) {
    const auto value = ParseHexAwareInt64(text);
    // The range is checked on the 64-bit value, so 0x10005 is refused instead of becoming 5, and
    // negative values are refused.
    if (!value || *value < 0 || *value > 0xFFFF) {
        return std::nullopt;
    }
    return static_cast<uint16_t>(*value);
}

std::optional<uint64_t> ParseHexDigits(std::string_view text) {
    // Sixteen hexadecimal digits fill exactly 64 bits, so the shifts cannot lose digits. Signs,
    // prefixes and blanks all fail.
    if (text.empty() || text.size() > 16) {
        return std::nullopt;
    }
    uint64_t value = 0;
    for (const char c : text) {
        const int digit = HexDigitValue(c);
        if (digit < 0) {
            return std::nullopt;
        }
        value = (value << 4U) | static_cast<uint64_t>(digit);
    }
    return value;
}

}  // namespace dorvel
