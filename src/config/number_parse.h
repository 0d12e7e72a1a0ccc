#pragma once

#include <cstdint>
#include <optional>
#include <string_view>

namespace dorvel {

// The profile-integer rule of INI files: an optional sign, then the leading decimal digits (or
// hexadecimal digits after "0x", as the rolling-code address is written); text after the number
// is ignored; no digits give 0. Digits beyond 32 bits wrap as Windows' profile functions wrap
// them, where the files come from.
int32_t ParseProfileInt(std::string_view text);

// The hexadecimal-aware parse: leading blanks and a sign allowed, "0x" (either case) selects
// hexadecimal, otherwise decimal digits; stops at the first character that does not belong to the
// number. No digit at all gives no number.
std::optional<int64_t> ParseHexAwareInt64(std::string_view text);

// The same parse kept to 32 bits, as the settings store it.
std::optional<int32_t> ParseHexAwareInt(std::string_view text);

// A USB vendor or product ID written as the hexadecimal-aware text. No number, or a number that
// is not a 16-bit ID, gives none: such an ID must never match a device by truncation.
std::optional<uint16_t> ParseUsbId(std::string_view text);

// Only hexadecimal digits, 1 to 16 of them, most significant first: the rolling-code values.
std::optional<uint64_t> ParseHexDigits(std::string_view text);

}  // namespace dorvel
