#pragma once

#include <cstdint>
#include <span>
#include <string>
#include <string_view>
#include <vector>

namespace dorvel {

// UTF-8 text as UTF-16LE bytes without a terminator. Invalid UTF-8 becomes U+FFFD.
std::vector<std::uint8_t> EncodeUtf16Le(std::string_view utf8);

// UTF-16LE bytes up to the first zero code unit (or the end) as UTF-8. A trailing odd byte is
// taken as a code unit with a zero high byte; unpaired surrogates become U+FFFD.
std::string DecodeUtf16Le(std::span<const std::uint8_t> bytes);

}  // namespace dorvel
