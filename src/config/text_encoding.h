#pragma once

#include <cstddef>
#include <string>
#include <string_view>

namespace dorvel {

// Text inside the core is UTF-8; settings files may also be UTF-16 (the package's own are
// UTF-16LE with a byte order mark). Malformed input never stops a conversion: a lone surrogate
// or a stray byte becomes U+FFFD.
std::string Utf16ToUtf8(std::u16string_view text);
std::u16string Utf8ToUtf16(std::string_view text);

// Keeps at most maxUnits UTF-16 code units of a UTF-8 text, never splitting a character: the
// limit that the platform's 260-character buffers put on setting texts.
std::string CutToUtf16Units(std::string_view text, size_t maxUnits);

// ASCII letters compared without regard to case; the names in settings files are ASCII.
bool EqualsNoCase(std::string_view a, std::string_view b);

std::string_view TrimBlanks(std::string_view text);

}  // namespace dorvel
