/*
 * Calendar conversions through the reentrant localtime_r, gmtime_r and timegm, each filling the
 * caller's tm.
 */
#include "platform/clock_time.h"

namespace dorvel {

bool LocalTimeParts(std::time_t seconds, std::tm& parts) {
    return ::localtime_r(&seconds, &parts) != nullptr;
}

bool UtcTimeParts(std::time_t seconds, std::tm& parts) {
    return ::gmtime_r(&seconds, &parts) != nullptr;
}

std::time_t TimeFromUtcParts(std::tm parts) {
    return ::timegm(&parts);
}

}  // namespace dorvel
