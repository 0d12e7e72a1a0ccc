#pragma once

#include <optional>
#include <string>
#include <string_view>

namespace dorvel {

// The existing path below base whose components match relative (separated by '/' or '\') without
// regard to letter case: settings archives made on a case-blind system name the same file
// "Start.bmp" in one place and "start.bmp" in another. An exact match is preferred; among several
// case variants the first in byte order wins. None when a component is missing.
std::optional<std::string> FindPathNoCase(const std::string& base, std::string_view relative);

// base joined with relative, every '\' turned into '/'.
std::string JoinPath(const std::string& base, std::string_view relative);

}  // namespace dorvel
