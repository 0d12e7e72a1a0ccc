#pragma once

#include <cstdint>
#include <memory>
#include <optional>
#include <span>
#include <string>
#include <vector>

#include "platform/paths.h"
#include "records/record_store.h"
#include "records/sqlite_store.h"

namespace dorvel {

// Where a station keeps its records.
struct RecordPlaces {
    std::string db;       // a SQLite file or postgresql://...; empty: the station's own file
    std::string local;    // the station's own file; empty: the default place
    std::string station;  // empty: the host name
};

// $XDG_STATE_HOME/dorvel-isp/production.db, ~/.local/state/... when unset; the folder is made.
std::string DefaultRecordsPath();

// What is known of a unit before its session, and what it gave.
struct UnitFacts {
    std::string port;
    std::string serial;
    bool passed = false;
    std::vector<std::string> log;
    std::string note;  // a failure outside the session's log
    std::string bootLoaderVersion;
    double seconds = 0.0;
    std::string serialFate;  // kSerialUsed, kSerialSpent or kSerialReturned when it has a serial
};

// One record per unit, for every front end: opened before the first unit, asked before each unit
// whether a record can be kept, written after each unit's result. With a shared database, a
// record it cannot take is kept in the station's own file for `records --sync`.
class StationRecorder {
public:
    // False with the reason when the records cannot be kept: nothing is to be programmed. Also
    // closes the records this station's dead processes left "started" (CloseUnfinished).
    // `sha256` is the firmware file's as its load read it; empty: the file is read for it (a
    // package, whose firmware travels in the program itself).
    bool Open(const RecordPlaces& places, const std::string& chip, const std::string& firmware,
              const std::string& sha256, uint16_t wordSum, std::string& error);
    // A connection of its own to the records `first` opened, for another unit of the same run on
    // a thread of its own: the firmware's hash and the station's dead records are not looked at
    // again. Keeps nothing when `first` keeps nothing.
    bool OpenBeside(const StationRecorder& first, std::string& error);
    // How a line's PostgreSQL database is opened, before Open; none refuses one
    // (OpenRecordStore). OpenBeside takes first's.
    void UsePostgres(PostgresOpener postgres) { m_postgres = postgres; }
    bool Enabled() const { return m_store != nullptr; }
    // The database holds the serial counter from now on; the INI's "Count" only seeds it.
    void UseCounter(const SerialCounter& counter) { m_counter = counter; }
    bool HoldsCounter() const { return m_store != nullptr && m_counter.has_value(); }

    // With the counter in the database: takes the unit's serial from it (committed before the unit
    // is touched) into facts.serial. False with the reason when no value can be taken.
    bool TakeSerial(UnitFacts& facts, std::string& error);
    // A value taken for a unit that will not be programmed goes back to be taken next; when even
    // that fails it stays taken, unused (a gap, never a repeat).
    void GiveBackSerial(const UnitFacts& facts);
    // Before the unit's session; false with the reason when it must not be programmed. A unit that
    // gets a serial is recorded as "started" first: no unit carries a serial nobody recorded.
    bool RecordStart(const UnitFacts& facts, std::string& error);
    // After the unit's result. False with the reason when the record was kept nowhere; a note
    // (the record is waiting in the station's file) may be set on success. With the counter in the
    // database the record settles the unit's serial as facts.serialFate says, in one transaction.
    bool AfterUnit(const UnitFacts& facts, std::string& message);
    std::string Name() const;

private:
    UnitRecord MakeRecord(const UnitFacts& facts) const;
    bool KeepLocally(const UnitRecord& record, const std::string& why, std::string& message);
    // Writes a unit's result; a line's database that was lost keeps it in the station's file.
    bool WriteResult(const UnitRecord& record, std::string& message);
    std::string LocalPath() const;
    // A "started" record of this station whose process has died (killed, or its machine lost
    // power) becomes a failure, so that no record claims a unit is still being programmed.
    void CloseUnfinished();

    RecordPlaces m_places;
    PostgresOpener m_postgres = nullptr;
    std::unique_ptr<RecordStore> m_store;
    std::unique_ptr<SqliteStore> m_local;  // only for a shared database, opened when needed
    std::optional<SerialCounter> m_counter;
    UnitRecord m_base;
    UnitRecord m_current;
};

// The first line that tells why a unit failed: the session's first failing line, else the note,
// else its last log line.
std::string FirstFailingLine(const std::vector<std::string>& log, const std::string& note);

}  // namespace dorvel
