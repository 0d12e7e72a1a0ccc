#pragma once

#include <ctime>

namespace dorvel {

// Calendar parts of a time, safe from any thread; false when the time cannot be shown.
bool LocalTimeParts(std::time_t seconds, std::tm& parts);
bool UtcTimeParts(std::time_t seconds, std::tm& parts);

// The time of calendar parts taken as UTC; -1 when they name no time.
std::time_t TimeFromUtcParts(std::tm parts);

}  // namespace dorvel
