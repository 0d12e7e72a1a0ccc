/*
 * Helpers behind the unit records: whether a finished record's serial stays taken; the records'
 * fixed UTC text "YYYY-MM-DDTHH:MM:SS.mmmZ", written for now, built from a user's ISO 8601 time
 * and read back as seconds; record keys; and seconds and boot loader versions as text. The time
 * functions all go through UtcTimeParts and TimeFromUtcParts, so text from UtcNowText or
 * UtcTextOfUserTime reads back through SecondsOfRecordTime.
 */
#include "records/unit_record.h"

#include <charconv>
#include <chrono>
#include <cstdio>
#include <ctime>
#include <random>

#include "platform/clock_time.h"

namespace dorvel {

// With a fate kept, only "returned" frees the serial: "used", "spent" or any other non-empty text
// keeps it taken.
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
    // Seconds and milliseconds come from one count, so they cannot disagree: 1234567 ms gives 1234
    // s and ".567".
    const std::time_t seconds = static_cast<std::time_t>(ms / 1000);
    std::tm utc{};
    UtcTimeParts(seconds, utc);
    char text[64];
    // tm_year counts from 1900 and tm_mon from 0, hence the +1900 and +1.
    std::snprintf(text, sizeof text, "%04d-%02d-%02dT%02d:%02d:%02d.%03dZ", utc.tm_year + 1900,
                  utc.tm_mon + 1, utc.tm_mday, utc.tm_hour, utc.tm_min, utc.tm_sec,
                  static_cast<int>(ms % 1000));
    return text;
}

namespace {

// Digits at text[at .. at+count), or -1.
int Digits(const std::string& text, size_t at, size_t count) {
    // The bounds test comes first, so a short text gives -1 instead of reading past its end:
    // "2026-03" at 8 for 2 gives -1.
    if (at + count > text.size()) {
        return -1;
    }
    int value = 0;
    for (size_t i = at; i < at + count; ++i) {
        if (text[i] < '0' || text[i] > '9') {
            return -1;
        }
        value = value * 10 + (text[i] - '0');
    }
    return value;
}

bool IsLeapYear(int year) {
    return (year % 4 == 0 && year % 100 != 0) || year % 400 == 0;
}

int DaysInMonth(int year, int month) {
    static const int kDays[] = {31, 28, 31, 30, 31, 30, 31, 31, 30, 31, 30, 31};
    // kDays is indexed by month - 1, so the month must already be 1 to 12.
    return month == 2 && IsLeapYear(year) ? 29 : kDays[month - 1];
}

}  // namespace

std::string UtcTextOfUserTime(const std::string& text) {
    const int year = Digits(text, 0, 4);
    // The size test makes text[7] readable; without both dashes the month is -1 and the date is
    // refused.
    const int month = text.size() > 7 && text[4] == '-' && text[7] == '-' ? Digits(text, 5, 2) : -1;
    const int day = Digits(text, 8, 2);
    // The tests run left to right, so DaysInMonth only ever sees a valid month: "2025-02-29" is
    // refused, "2024-02-29" passes.
    if (year < 1970 || month < 1 || month > 12 || day < 1 || day > DaysInMonth(year, month)) {
        return {};
    }
    int hour = 0;
    int minute = 0;
    int second = 0;
    int millisecond = 0;
    int offsetMinutes = 0;
    size_t at = 10;
    // A date alone ("2026-03-01") skips this block and stands for midnight UTC.
    if (at < text.size()) {
        if (text[at] != 'T' && text[at] != 't' && text[at] != ' ') {
            return {};
        }
        hour = Digits(text, at + 1, 2);
        minute = text.size() > at + 3 && text[at + 3] == ':' ? Digits(text, at + 4, 2) : -1;
        if (hour < 0 || hour > 23 || minute < 0 || minute > 59) {
            return {};
        }
        // Moves past "THH:MM" to an optional seconds part, then a fraction, then a zone.
        at += 6;
        if (at < text.size() && text[at] == ':') {
            second = Digits(text, at + 1, 2);
            if (second < 0 || second > 59) {
                return {};
            }
            at += 3;
            if (at < text.size() && (text[at] == '.' || text[at] == ',')) {
                size_t end = at + 1;
                // Each fraction digit is weighted 100, 10, 1, then 0, so ".5" gives 500 and
                // ".1234" gives 123; extra digits are read but add nothing.
                int scale = 100;
                while (end < text.size() && text[end] >= '0' && text[end] <= '9') {
                    millisecond += (text[end] - '0') * scale;
                    scale /= 10;
                    ++end;
                }
                // A '.' or ',' with no digit after it is refused.
                if (end == at + 1) {
                    return {};
                }
                at = end;
            }
        }
        if (at < text.size() && (text[at] == 'Z' || text[at] == 'z')) {
            ++at;
        } else if (at < text.size() && (text[at] == '+' || text[at] == '-')) {
            const int sign = text[at] == '+' ? 1 : -1;
            const int offsetHours = Digits(text, at + 1, 2);
            const bool colon = text.size() > at + 3 && text[at + 3] == ':';
            const int offsetMins = Digits(text, at + (colon ? 4 : 3), 2);
            if (offsetHours < 0 || offsetHours > 23 || offsetMins < 0 || offsetMins > 59) {
                return {};
            }
            offsetMinutes = sign * (offsetHours * 60 + offsetMins);
            // "+01:00" takes 6 characters, "-0500" takes 5; "-0500" gives offsetMinutes -300.
            at += colon ? 6 : 5;
        }
        // Anything left over after the time and zone, such as "08:00Zx", refuses the whole text.
        if (at != text.size()) {
            return {};
        }
    }
    std::tm local{};
    local.tm_year = year - 1900;
    local.tm_mon = month - 1;
    local.tm_mday = day;
    local.tm_hour = hour;
    local.tm_min = minute;
    local.tm_sec = second;
    // Subtracting the offset turns the written wall time into UTC: "08:00+01:00" becomes 07:00Z,
    // and "-0500" adds 300 minutes.
    const std::time_t utc = TimeFromUtcParts(local) - static_cast<std::time_t>(offsetMinutes) * 60;
    std::tm parts{};
    UtcTimeParts(utc, parts);
    char out[64];
    std::snprintf(out, sizeof out, "%04d-%02d-%02dT%02d:%02d:%02d.%03dZ", parts.tm_year + 1900,
                  parts.tm_mon + 1, parts.tm_mday, parts.tm_hour, parts.tm_min, parts.tm_sec,
                  millisecond);
    return out;
}

std::optional<double> SecondsOfRecordTime(const std::string& timeUtc) {
    // Fixed positions are tested before any Digits call; the size of 19 covers every index read
    // here.
    if (timeUtc.size() < 19 || timeUtc[4] != '-' || timeUtc[7] != '-' || timeUtc[10] != 'T' ||
        timeUtc[13] != ':' || timeUtc[16] != ':') {
        return std::nullopt;
    }
    std::tm parts{};
    parts.tm_year = Digits(timeUtc, 0, 4) - 1900;
    parts.tm_mon = Digits(timeUtc, 5, 2) - 1;
    parts.tm_mday = Digits(timeUtc, 8, 2);
    parts.tm_hour = Digits(timeUtc, 11, 2);
    parts.tm_min = Digits(timeUtc, 14, 2);
    parts.tm_sec = Digits(timeUtc, 17, 2);
    // Digits gives -1 for a non-digit field, so every bad field ends negative; tm_year < 70 also
    // refuses years before 1970.
    if (parts.tm_year < 70 || parts.tm_mon < 0 || parts.tm_mday < 1 || parts.tm_hour < 0 ||
        parts.tm_min < 0 || parts.tm_sec < 0) {
        return std::nullopt;
    }
    const std::time_t seconds = TimeFromUtcParts(parts);
    if (seconds < 0) {
        return std::nullopt;
    }
    // Milliseconds need '.' at 19 and three characters after it; a bad fraction gives -1, which
    // the > 0 test turns into 0: ".250Z" adds 0.25.
    const int millis = timeUtc.size() >= 23 && timeUtc[19] == '.' ? Digits(timeUtc, 20, 3) : 0;
    return static_cast<double>(seconds) + (millis > 0 ? millis / 1000.0 : 0.0);
}

std::string NewRecordKey(const std::string& station, const std::string& timeUtc) {
    std::random_device device;
    char random[20];
    // Two draws of at least 8 hex digits each give the key's 16 random characters.
    std::snprintf(random, sizeof random, "%08x%08x", device(), device());
    return station + "/" + timeUtc + "/" + random;
}

std::string SecondsText(double seconds) {
    // Room for any double in fixed notation; the shortest text that reads back the same.
    char text[400];
    // Fixed notation with no precision writes the shortest text that reads back to the same
    // double, with '.' whatever the locale.
    const std::to_chars_result written =
        std::to_chars(text, text + sizeof text, seconds, std::chars_format::fixed);
    return written.ec == std::errc() ? std::string(text, written.ptr) : std::string("0");
}

double ParseSeconds(const std::string& text) {
    double seconds = 0.0;
    // from_chars also ignores the locale; an empty text, or one that does not begin with a number,
    // gives 0.
    if (std::from_chars(text.data(), text.data() + text.size(), seconds).ec != std::errc()) {
        return 0.0;
    }
    return seconds;
}

std::string BootLoaderVersionText(const uint8_t version[4]) {
    char text[16];
    // Each byte is two upper-case hex digits; the 11 characters and the terminator fit in 16.
    std::snprintf(text, sizeof text, "%02X.%02X.%02X.%02X", version[0], version[1], version[2],
                  version[3]);
    return text;
}

}  // namespace dorvel
