/*
 * Decodes a packed MS-DOS date and time by filling a tm and letting mktime apply the local zone,
 * rejecting fields out of range.
 */
#include "platform/dos_time.h"

namespace dorvel {

std::optional<std::time_t> DosToLocalTime(std::uint32_t dosDateTime) {
    const std::uint32_t date = dosDateTime >> 16U;
    const std::uint32_t time = dosDateTime & 0xFFFFU;
    std::tm parts{};
    parts.tm_mday = static_cast<int>(date & 0x1FU);
    parts.tm_mon = static_cast<int>((date >> 5U) & 0x0FU) - 1;
    // Years count from 1980: a year field of 44 gives tm_year 124, the year 2024.
    parts.tm_year = static_cast<int>(date >> 9U) + 80;
    parts.tm_sec = static_cast<int>(time & 0x1FU) * 2;
    parts.tm_min = static_cast<int>((time >> 5U) & 0x3FU);
    parts.tm_hour = static_cast<int>(time >> 11U);
    parts.tm_isdst = -1;
    if (parts.tm_mday < 1 || parts.tm_mon < 0 || parts.tm_mon > 11 || parts.tm_hour > 23 ||
        parts.tm_min > 59 || parts.tm_sec > 59) {
        return std::nullopt;
    }
    const int day = parts.tm_mday;
    const std::time_t seconds = std::mktime(&parts);
    // mktime normalises an overflowing day, so 31 February 1980 comes back as 2 March and the
    // changed tm_mday rejects it.
    if (seconds == static_cast<std::time_t>(-1) || parts.tm_mday != day) {
        return std::nullopt;  // no such day in that month
    }
    return seconds;
}

}  // namespace dorvel
