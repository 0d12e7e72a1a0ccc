/*
 * Small text helpers for setting values: a cut by UTF-16 length, an ASCII comparison that ignores
 * case, and a trim of blanks.
 */
#include "config/text_encoding.h"

#include <cstdint>

namespace dorvel {
namespace {

char AsciiLower(char c) {
    return c >= 'A' && c <= 'Z' ? static_cast<char>(c - 'A' + 'a') : c;
}

}  // namespace

std::string CutToUtf16Units(std::string_view text, size_t maxUnits) {
    size_t pos = 0;
    size_t units = 0;
    while (pos < text.size()) {
        size_t next = pos;
        const char32_t cp = NextCodePoint(text, next);
        // Code points from U+10000 up take a surrogate pair. With maxUnits 3, "ab" followed by one
        // such character keeps "ab", since the character would make 4; the cut stops at the first
        // character that does not fit.
        const size_t needed = cp >= 0x10000 ? 2 : 1;
        if (units + needed > maxUnits) {
            break;
        }
        units += needed;
        pos = next;
    }
    return std::string(text.substr(0, pos));
}

bool EqualsNoCase(std::string_view a, std::string_view b) {
    if (a.size() != b.size()) {
        return false;
    }
    for (size_t i = 0; i < a.size(); ++i) {
        if (AsciiLower(a[i]) != AsciiLower(b[i])) {
            return false;
        }
    }
    return true;
}

std::string_view TrimBlanks(std::string_view text) {
    // Only spaces and tabs count as blanks; an all-blank text gives an empty view, and any other
    // result points into the caller's text.
    constexpr std::string_view kBlanks = " \t";
    const size_t first = text.find_first_not_of(kBlanks);
    if (first == std::string_view::npos) {
        return {};
    }
    const size_t last = text.find_last_not_of(kBlanks);
    return text.substr(first, last - first + 1);
}

}  // namespace dorvel
