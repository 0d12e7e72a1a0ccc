#pragma once

#include <cstddef>
#include <string>
#include <string_view>

#include "image/utf16.h"

namespace dorvel {

// Keeps at most maxUnits UTF-16 code units of a UTF-8 text, never splitting a character: the
// limit that Windows' 260-character profile buffers put on setting texts.
std::string CutToUtf16Units(std::string_view text, size_t maxUnits);

// ASCII letters compared without regard to case; the names in settings files are ASCII.
bool EqualsNoCase(std::string_view a, std::string_view b);

std::string_view TrimBlanks(std::string_view text);

}  // namespace dorvel
