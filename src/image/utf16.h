#pragma once

#include <cstdint>
#include <span>
#include <string>
#include <string_view>
#include <vector>

namespace dorvel {

// Text inside the core is UTF-8; resources and settings files may be UTF-16. Malformed input never
// stops a conversion: a lone surrogate or a stray byte becomes U+FFFD.
std::string Utf16ToUtf8(std::u16string_view text);
std::u16string Utf8ToUtf16(std::string_view text);

// Decodes the character at text[pos] and advances pos; a malformed sequence takes one byte and
// gives U+FFFD.
char32_t NextCodePoint(std::string_view text, std::size_t& pos);

// UTF-8 text as UTF-16LE bytes without a terminator. Invalid UTF-8 becomes U+FFFD.
std::vector<std::uint8_t> EncodeUtf16Le(std::string_view utf8);

// UTF-16LE bytes up to the first zero code unit (or the end) as UTF-8. A trailing odd byte is
// taken as a code unit with a zero high byte; unpaired surrogates become U+FFFD.
std::string DecodeUtf16Le(std::span<const std::uint8_t> bytes);

}  // namespace dorvel
