#include "records/schema.h"

#include <algorithm>
#include <cctype>

namespace dorvel {

// Never edit a step once released: databases in the field were made by it. Add a step instead.
const char* const kSqliteSchemaSteps[kSchemaVersion] = {
    // 1: one row per unit and session.
    R"sql(
CREATE TABLE schema_version (version INTEGER NOT NULL);
INSERT INTO schema_version (version) VALUES (0);
CREATE TABLE unit_record (
    record_key TEXT PRIMARY KEY,
    time_utc TEXT NOT NULL,
    station TEXT NOT NULL,
    port TEXT NOT NULL,
    chip TEXT NOT NULL,
    firmware TEXT NOT NULL,
    firmware_sha256 TEXT NOT NULL,
    word_sum INTEGER NOT NULL,
    boot_loader_version TEXT NOT NULL,
    serial TEXT NOT NULL,
    result TEXT NOT NULL,
    failing_line TEXT NOT NULL,
    duration_seconds REAL NOT NULL
);
)sql",
    // 2: the station's own file also keeps what a shared database could not take, until it is
    // sent; looking up a serial or a time range needs no full scan.
    R"sql(
ALTER TABLE unit_record ADD COLUMN pending INTEGER NOT NULL DEFAULT 0;
CREATE INDEX unit_record_time ON unit_record (time_utc);
CREATE INDEX unit_record_serial ON unit_record (serial);
CREATE INDEX unit_record_pending ON unit_record (pending) WHERE pending <> 0;
)sql",
    // 3: serial counters of a line. Every value handed out is a row: "taken" while its unit is
    // being programmed, "used" once it passed, "free" when its unit failed, to be taken next.
    R"sql(
CREATE TABLE serial_counter (
    title TEXT NOT NULL,
    address INTEGER NOT NULL,
    width INTEGER NOT NULL,
    next_value TEXT NOT NULL,
    step TEXT NOT NULL,
    PRIMARY KEY (title, address, width)
);
CREATE TABLE serial_value (
    title TEXT NOT NULL,
    address INTEGER NOT NULL,
    width INTEGER NOT NULL,
    value TEXT NOT NULL,
    state TEXT NOT NULL,
    PRIMARY KEY (title, address, width, value)
);
)sql",
    // 4: a record names the counter its serial came from, so that the record settles the serial
    // (also when it is sent later from a station's file).
    R"sql(
ALTER TABLE unit_record ADD COLUMN counter_key TEXT NOT NULL DEFAULT '';
)sql",
    // 5: the process that wrote a "started" record, so that a later run of its station can tell a
    // unit still being programmed from one whose station died; every run looks its station's
    // started records up.
    R"sql(
ALTER TABLE unit_record ADD COLUMN owner TEXT NOT NULL DEFAULT '';
CREATE INDEX unit_record_started ON unit_record (station) WHERE result = 'started';
)sql",
    // 6: what became of a unit's serial: "used" (it passed), "spent" (it failed, but its flash may
    // hold the value, so no other unit gets it) or "returned" (the next unit takes it).
    R"sql(
ALTER TABLE unit_record ADD COLUMN serial_fate TEXT NOT NULL DEFAULT '';
)sql",
};

const char* const kPostgresSchemaSteps[kSchemaVersion] = {
    R"sql(
CREATE TABLE schema_version (version INTEGER NOT NULL);
INSERT INTO schema_version (version) VALUES (0);
CREATE TABLE unit_record (
    record_key TEXT PRIMARY KEY,
    time_utc TEXT NOT NULL,
    station TEXT NOT NULL,
    port TEXT NOT NULL,
    chip TEXT NOT NULL,
    firmware TEXT NOT NULL,
    firmware_sha256 TEXT NOT NULL,
    word_sum INTEGER NOT NULL,
    boot_loader_version TEXT NOT NULL,
    serial TEXT NOT NULL,
    result TEXT NOT NULL,
    failing_line TEXT NOT NULL,
    duration_seconds DOUBLE PRECISION NOT NULL
);
)sql",
    R"sql(
CREATE INDEX unit_record_time ON unit_record (time_utc);
CREATE INDEX unit_record_serial ON unit_record (serial);
)sql",
    R"sql(
CREATE TABLE serial_counter (
    title TEXT NOT NULL,
    address BIGINT NOT NULL,
    width BIGINT NOT NULL,
    next_value TEXT NOT NULL,
    step TEXT NOT NULL,
    PRIMARY KEY (title, address, width)
);
CREATE TABLE serial_value (
    title TEXT NOT NULL,
    address BIGINT NOT NULL,
    width BIGINT NOT NULL,
    value TEXT NOT NULL,
    state TEXT NOT NULL,
    PRIMARY KEY (title, address, width, value)
);
)sql",
    R"sql(
ALTER TABLE unit_record ADD COLUMN counter_key TEXT NOT NULL DEFAULT '';
)sql",
    R"sql(
ALTER TABLE unit_record ADD COLUMN owner TEXT NOT NULL DEFAULT '';
CREATE INDEX unit_record_started ON unit_record (station) WHERE result = 'started';
)sql",
    R"sql(
ALTER TABLE unit_record ADD COLUMN serial_fate TEXT NOT NULL DEFAULT '';
)sql",
};

std::string NewerSchemaMessage(const std::string& name, int found) {
    return name + " has records schema version " + std::to_string(found) +
           "; this program knows versions up to " + std::to_string(kSchemaVersion) +
           ". Use the newer dorvel-isp that wrote it.";
}

std::string CheckSchemaVersion(const std::string& name, const std::string& text, int& version) {
    const bool negative = !text.empty() && text[0] == '-';
    const std::string digits = negative ? text.substr(1) : text;
    const bool numeric = !digits.empty() && digits.size() <= 9 &&
                         std::all_of(digits.begin(), digits.end(),
                                     [](unsigned char c) { return std::isdigit(c) != 0; });
    if (numeric && !negative) {
        const int found = std::stoi(digits);
        if (found > kSchemaVersion) {
            return NewerSchemaMessage(name, found);
        }
        version = found;
        return {};
    }
    return name + " has a damaged records schema: its schema_version reads \"" +
           text.substr(0, 40) + "\", which no dorvel-isp writes. Nothing was changed in it; " +
           "restore it from a backup or name another records database.";
}

std::string SchemaVersionRowsMessage(const std::string& name, const std::string& rows) {
    return "Records database " + name + ": its schema_version table holds " + rows +
           " rows instead of one: the database is damaged.";
}

}  // namespace dorvel
