#include "records/unit_record.h"

#include <charconv>
#include <chrono>
#include <cstdio>
#include <ctime>
#include <random>

namespace dorvel {

bool SerialStaysTaken(const UnitRecord& record) {
    if (record.serialFate.empty()) {
        return record.result == kResultPassed;
    }
    return record.serialFate != kSerialReturned;
}

std::string UtcNowText() {
    const auto now = std::chrono::system_clock::now();
    const auto ms =
        std::chrono::duration_cast<std::chrono::milliseconds>(now.time_since_epoch()).count();
    const std::time_t seconds = static_cast<std::time_t>(ms / 1000);
    std::tm utc{};
    gmtime_r(&seconds, &utc);
    char text[64];
    std::snprintf(text, sizeof text, "%04d-%02d-%02dT%02d:%02d:%02d.%03dZ", utc.tm_year + 1900,
                  utc.tm_mon + 1, utc.tm_mday, utc.tm_hour, utc.tm_min, utc.tm_sec,
                  static_cast<int>(ms % 1000));
    return text;
}

std::string NewRecordKey(const std::string& station, const std::string& timeUtc) {
    std::random_device device;
    char random[20];
    std::snprintf(random, sizeof random, "%08x%08x", device(), device());
    return station + "/" + timeUtc + "/" + random;
}

std::string SecondsText(double seconds) {
    // Room for any double in fixed notation; the shortest text that reads back the same.
    char text[400];
    const std::to_chars_result written =
        std::to_chars(text, text + sizeof text, seconds, std::chars_format::fixed);
    return written.ec == std::errc() ? std::string(text, written.ptr) : std::string("0");
}

double ParseSeconds(const std::string& text) {
    double seconds = 0.0;
    if (std::from_chars(text.data(), text.data() + text.size(), seconds).ec != std::errc()) {
        return 0.0;
    }
    return seconds;
}

std::string BootLoaderVersionText(const uint8_t version[4]) {
    char text[16];
    std::snprintf(text, sizeof text, "%02X.%02X.%02X.%02X", version[0], version[1], version[2],
                  version[3]);
    return text;
}

}  // namespace dorvel
