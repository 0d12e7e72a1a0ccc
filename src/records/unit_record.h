#pragma once

#include <cstdint>
#include <optional>
#include <string>

namespace dorvel {

inline constexpr const char* kResultPassed = "passed";
inline constexpr const char* kResultFailed = "failed";
// A unit that was given its serial and has not reported a result yet: what stays behind when a
// station dies in the middle of a session.
inline constexpr const char* kResultStarted = "started";
// The failing line a "started" record gets once its station's next run finds its process gone.
inline constexpr const char* kStationStoppedNote = "station stopped before the unit's result";

// What became of a unit's serial, as a record keeps it: the unit passed with it; the unit failed
// after the serial's bytes may have reached its flash, so no other unit may get it; or the unit
// failed before, and the value goes to the next unit. Empty for a unit without a serial and for a
// "started" record.
inline constexpr const char* kSerialUsed = "used";
inline constexpr const char* kSerialSpent = "spent";
inline constexpr const char* kSerialReturned = "returned";

// What one session did to one unit. Times are UTC in "YYYY-MM-DDTHH:MM:SS.mmmZ", so that text
// order is time order in every database.
struct UnitRecord {
    std::string key;  // unique over every station: the same unit written twice is one record
    std::string timeUtc;
    std::string station;
    std::string port;  // the USB port path and interface the unit sat in
    std::string chip;
    std::string firmware;        // the firmware file's name, without its folder
    std::string firmwareSha256;  // of the whole file
    uint16_t wordSum = 0;        // of the image as loaded
    std::string bootLoaderVersion;
    std::string serial;  // the rolling value written into the unit, empty when none
    std::string result;  // kResultPassed, kResultFailed or kResultStarted
    std::string failingLine;
    double durationSeconds = 0.0;
    // The database counter the serial was taken from (CounterKeyOf), empty when it came from an
    // INI: writing the unit's result also settles its serial, in the same transaction.
    std::string counterKey;
    // The process that is programming the unit (ThisProcessOwner), while the record is "started".
    std::string owner;
    std::string serialFate;  // kSerialUsed, kSerialSpent, kSerialReturned or empty
};

// Whether a finished record's serial stays taken for good. A record written before the fate was
// kept (an older station's file) keeps its serial when the unit passed, as it did then.
bool SerialStaysTaken(const UnitRecord& record);

// A filter of the records: an empty field matches every record. Times compare as text.
struct RecordFilter {
    std::string serial;
    std::string chip;
    std::string firmware;
    std::string station;
    std::string result;
    std::string from;  // at or after
    std::string to;    // before
};

// The current time as a record keeps it.
std::string UtcNowText();

// A time given by the user (records --from/--to) as the records' own UTC text, so that the text
// comparison of the stores is a comparison of times: ISO 8601 "2026-03-01", "2026-03-01T08:00",
// with seconds and fractions, and with "Z" or an offset ("+01:00", "-0500"); without either the
// time is UTC. Empty for anything else, a date that does not exist included.
std::string UtcTextOfUserTime(const std::string& text);

// The seconds since 1970 of a record's time ("2026-03-01T08:00:00.000Z"); none for another text.
std::optional<double> SecondsOfRecordTime(const std::string& timeUtc);

// A key no other station or unit shares: the station, the time and random bits.
std::string NewRecordKey(const std::string& station, const std::string& timeUtc);

// A number of seconds as the databases read it ("3.49"), and back, whatever the process's
// locale: the window runs in the operator's, where the C library writes "3,49", which
// PostgreSQL refuses and SQLite keeps as text. A text that is no number reads as 0.
std::string SecondsText(double seconds);
double ParseSeconds(const std::string& text);

// A boot loader's version bytes as a record keeps them: "01.00.00.00".
std::string BootLoaderVersionText(const uint8_t version[4]);

}  // namespace dorvel
