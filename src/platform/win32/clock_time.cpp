/*
 * Converts between time_t and broken-down time with the thread-safe _s forms of the C runtime, and
 * _mkgmtime, which reads the parts as UTC.
 */
#include "platform/clock_time.h"

namespace dorvel {

bool LocalTimeParts(std::time_t seconds, std::tm& parts) {
    return ::localtime_s(&parts, &seconds) == 0;
}

bool UtcTimeParts(std::time_t seconds, std::tm& parts) {
    return ::gmtime_s(&parts, &seconds) == 0;
}

std::time_t TimeFromUtcParts(std::tm parts) {
    return ::_mkgmtime(&parts);
}

}  // namespace dorvel
