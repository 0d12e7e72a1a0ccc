#pragma once

#include <cstdint>
#include <ctime>
#include <optional>

namespace dorvel {

// The time of an MS-DOS date (high 16 bits) and time (low 16 bits) taken as local time; none for
// an invalid date (such as 0, or the 31st of a shorter month).
std::optional<std::time_t> DosToLocalTime(std::uint32_t dosDateTime);

}  // namespace dorvel
