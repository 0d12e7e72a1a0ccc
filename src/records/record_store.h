#pragma once

#include <memory>
#include <string>
#include <vector>

#include "config/config_result.h"
#include "records/serial_counter.h"
#include "records/unit_record.h"

namespace dorvel {

// Where the units a station programs are recorded. Every call is one transaction and reports a
// failure as the message the user is to see; nothing throws.
class RecordStore {
public:
    virtual ~RecordStore() = default;

    // The store can take a record now: checked before a unit starts, so that a unit is never
    // programmed while its record has nowhere to go.
    virtual ConfigResult Check() = 0;
    // Writes one record in one transaction. A record with the key of one already stored replaces
    // it: a unit's "started" record becomes its result, and a record sent twice stays one.
    virtual ConfigResult Write(const UnitRecord& record) = 0;
    // The records the filter matches, oldest first.
    virtual ConfigResult Query(const RecordFilter& filter, std::vector<UnitRecord>& records) = 0;
    // Takes the counter's next value in one transaction: the lowest value given back by a unit
    // that failed, else the counter's next one (the counter made from its seed on first use). No
    // two calls, from any number of stations, ever get the same value.
    virtual ConfigResult TakeSerial(const SerialCounter& counter, std::string& value) = 0;
    // After the unit's result: its value is used, or given back to be taken next.
    virtual ConfigResult FinishSerial(const SerialCounter& counter, const std::string& value,
                                      bool used) = 0;
    // The database, as the user named it (a password in a connection text is left out).
    virtual std::string Name() const = 0;
};

// A connection text of a PostgreSQL server ("postgresql://..." or "postgres://...").
bool IsPostgresLocation(const std::string& location);

// The PostgreSQL store is linked only where it is asked for (its client library has no static
// build), so a program that wants it passes its opener (OpenPostgresStore) to every open. Without
// one, a PostgreSQL location is refused with a message.
using PostgresOpener = std::unique_ptr<RecordStore> (*)(const std::string& uri, std::string& error);

// Opens (creating where it is a file) and migrates the store at `location`: a PostgreSQL
// connection text or a SQLite file path. Null, with the reason in `error`, when it cannot be used.
std::unique_ptr<RecordStore> OpenRecordStore(const std::string& location, std::string& error,
                                             PostgresOpener postgres = nullptr);

// The same for reading the records only: a SQLite file is opened read-only and must exist
// (SqliteStore::OpenToRead); a PostgreSQL database whose schema is current needs only SELECT.
std::unique_ptr<RecordStore> OpenRecordStoreToRead(const std::string& location, std::string& error,
                                                   PostgresOpener postgres = nullptr);

}  // namespace dorvel
