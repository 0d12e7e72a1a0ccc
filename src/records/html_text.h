#pragma once

#include <string>
#include <string_view>

namespace dorvel {

// Text from the records (a station's name, a file's name, a failing line) as HTML text and
// attribute values: the markup characters escaped, every byte sequence that is not UTF-8 and
// every control character but tab and newline shown as U+FFFD, so that no record can add markup
// or break the document's encoding.
std::string HtmlText(std::string_view raw);

// At most `limit` characters of raw text (its bytes made UTF-8 as HtmlText does), cut at a
// character's boundary, with "..." when something was left out.
std::string ShortText(std::string_view raw, size_t limit);

// A number in fixed notation with '.' whatever the process's locale: the window runs in the
// operator's, where the C library writes "3,49", which SVG and the report's readers take
// for two numbers.
std::string FixedNumber(double value, int decimals);

}  // namespace dorvel
