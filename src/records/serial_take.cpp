/*
 * Runs the serial counter's statements through any SqlRunner, so each database's store shares one
 * logic for handing out, settling and recording serials. TakeSerialWith opens a write transaction
 * and seeds the counter's row on first use. It then either reuses the lowest value a failed unit
 * gave back or hands out the counter's next value and advances it. WriteRecordWith upserts a
 * unit's record and, in the same transaction, settles its serial through FinishSerialWith, which
 * turns a taken value into used or free.
 */
#include "records/serial_take.h"

namespace dorvel {
namespace {

// Matches a counter's row by $1 title, $2 address and $3 width, the order of the `key` vectors
// built below.
constexpr const char* kKey = "title = $1 AND address = $2 AND width = $3";

// The database's own reason is read before the rollback, which would replace it.
SerialOutcome DatabaseError(SqlRunner& sql, const std::string& what) {
    // databaseError is set because the failure came from the database, not from a used-up counter.
    SerialOutcome outcome{false, true, what + ": " + sql.LastError()};
    sql.Rollback();
    return outcome;
}

}  // namespace

SerialOutcome TakeSerialWith(SqlRunner& sql, const SerialCounter& counter, std::string& value) {
    const std::vector<std::string> key = {counter.title, std::to_string(counter.address),
                                          std::to_string(counter.width)};
    if (!sql.Begin()) {
        return DatabaseError(sql, "cannot take a serial");
    }
    std::vector<std::string> seed = key;
    seed.push_back(SerialText(counter.seed, counter.digits));
    seed.push_back(SerialText(counter.step, counter.digits));
    // ON CONFLICT DO NOTHING seeds the row with the INI's Count and Step only the first time;
    // afterwards the stored next_value wins. Anything but exactly one row read back counts as a
    // failure.
    std::vector<std::vector<std::string>> rows;
    // The counter's row is every taker's lock: one station at a time from here to the commit.
    if (!sql.Run("INSERT INTO serial_counter (title, address, width, next_value, step) VALUES "
                 "($1, $2, $3, $4, $5) ON CONFLICT DO NOTHING",
                 seed) ||
        !sql.Run(std::string("SELECT next_value, step FROM serial_counter WHERE ") + kKey +
                     (sql.LocksRows() ? " FOR UPDATE" : ""),
                 key, &rows) ||
        rows.size() != 1) {
        return DatabaseError(sql, "cannot read the serial counter of " + counter.title);
    }
    // Copied out before `rows` is reused for the next query, since Run appends to it.
    const std::string next = rows[0][0];
    rows.clear();
    if (!sql.Run(std::string("SELECT value FROM serial_value WHERE ") + kKey +
                     " AND state = 'free' ORDER BY value LIMIT 1",
                 key, &rows)) {
        return DatabaseError(sql, "cannot read the serials of " + counter.title);
    }
    std::vector<std::string> params = key;
    if (!rows.empty()) {
        // A unit that failed gave its value back: the passed units' values keep no gap.
        value = rows[0][0];
        params.push_back(value);
        if (!sql.Run(std::string("UPDATE serial_value SET state = 'taken' WHERE ") + kKey +
                         " AND value = $4",
                     params)) {
            return DatabaseError(sql, "cannot take a serial of " + counter.title);
        }
    } else {
        // An empty next_value, stored when NextSerial found no room, parses to none, which is how
        // the counter marks itself used up. Example: with digits 2 and next "ff", "ff" is handed
        // out and next_value becomes "", so the following take fails here.
        auto current = ParseSerial(next);
        // The station's INI keeps the highest value it has given, also while a database hands
        // them out: a counter behind it (a database made anew, or one this station did without
        // for a while) moves up to it, so that no value is given twice.
        if (current && *current < counter.seed) {
            current = counter.seed;
        }
        // databaseError stays false: the counter is used up, and the database is not at fault.
        if (!current) {
            sql.Rollback();
            return {false, false,
                    "the serials of " + counter.title + " are used up (" +
                        std::to_string(counter.digits) + " hexadecimal digits)"};
        }
        value = SerialText(*current, counter.digits);
        const auto after = NextSerial(counter, *current);
        params.push_back(value);
        // params holds the key as $1 to $3, the value as $4, and as $5 the next value, or "" when
        // none fits. Each statement below gets the four it names.
        params.push_back(after ? SerialText(*after, counter.digits) : std::string());
        if (!sql.Run("INSERT INTO serial_value (title, address, width, value, state) VALUES "
                     "($1, $2, $3, $4, 'taken')",
                     {params[0], params[1], params[2], params[3]}) ||
            !sql.Run(std::string("UPDATE serial_counter SET next_value = $4 WHERE ") + kKey,
                     {params[0], params[1], params[2], params[4]})) {
            return DatabaseError(sql, "cannot take a serial of " + counter.title);
        }
    }
    // The lock taken above is held until here, so no other station can read the counter in
    // between.
    if (!sql.Commit()) {
        return DatabaseError(sql, "cannot take a serial of " + counter.title);
    }
    return {true, false, {}};
}

SerialOutcome WriteRecordWith(SqlRunner& sql, const UnitRecord& record,
                              const std::string& pending) {
    // Sixteen values in column order, bound as $1 to $16; `pending` becomes $17 when it is given.
    std::vector<std::string> values = {record.key,
                                       record.timeUtc,
                                       record.station,
                                       record.port,
                                       record.chip,
                                       record.firmware,
                                       record.firmwareSha256,
                                       std::to_string(record.wordSum),
                                       record.bootLoaderVersion,
                                       record.serial,
                                       record.result,
                                       record.failingLine,
                                       SecondsText(record.durationSeconds),
                                       record.counterKey,
                                       record.owner,
                                       record.serialFate};
    std::string columns =
        "record_key, time_utc, station, port, chip, firmware, firmware_sha256, word_sum, "
        "boot_loader_version, serial, result, failing_line, duration_seconds, counter_key, owner, "
        "serial_fate";
    std::string placeholders = "$1";
    // Example: an empty `pending` gives "$1, ..., $16", while "0" or "1" adds "$17".
    for (size_t i = 2; i <= values.size() + (pending.empty() ? 0 : 1); ++i) {
        placeholders += ", $" + std::to_string(i);
    }
    // Every column but record_key is replaced, so a record written again under its key leaves one
    // row holding the latest values.
    std::string update =
        "time_utc = $2, station = $3, port = $4, chip = $5, firmware = $6, firmware_sha256 = $7, "
        "word_sum = $8, boot_loader_version = $9, serial = $10, result = $11, failing_line = $12, "
        "duration_seconds = $13, counter_key = $14, owner = $15, serial_fate = $16";
    if (!pending.empty()) {
        values.push_back(pending);
        columns += ", pending";
        update += ", pending = $17";
    }
    const std::string what = "cannot write the record of " + record.port;
    if (!sql.Begin()) {
        return DatabaseError(sql, what);
    }
    if (!sql.Run("INSERT INTO unit_record (" + columns + ") VALUES (" + placeholders +
                     ") ON CONFLICT (record_key) DO UPDATE SET " + update,
                 values)) {
        return DatabaseError(sql, what);
    }
    SerialCounter counter;
    // A record still at kResultStarted has no outcome, so its serial stays taken. ParseCounterKey
    // fills only title, address and width, which are all that FinishSerialWith uses.
    const bool settles = !record.serial.empty() && record.result != kResultStarted &&
                         ParseCounterKey(record.counterKey, counter);
    // A station's own file keeps a line's record without the line's counter: nothing to settle.
    if (settles) {
        // Runs inside this transaction, so the record and its serial's state commit or roll back
        // together.
        const SerialOutcome settled =
            FinishSerialWith(sql, counter, record.serial, SerialStaysTaken(record));
        if (!settled.ok) {
            // The settle step's own message is dropped; DatabaseError reads the database's error
            // and rolls the record back with it.
            return DatabaseError(sql, what);
        }
    }
    if (!sql.Commit()) {
        return DatabaseError(sql, what);
    }
    return {true, false, {}};
}

SerialOutcome FinishSerialWith(SqlRunner& sql, const SerialCounter& counter,
                               const std::string& value, bool used) {
    // $1 to $3 are the key, $4 is the value and $5 is its new state.
    const std::vector<std::string> params = {counter.title, std::to_string(counter.address),
                                             std::to_string(counter.width), value,
                                             used ? "used" : "free"};
    // One statement: its own transaction.
    if (!sql.Run(std::string("UPDATE serial_value SET state = $5 WHERE ") + kKey +
                     " AND value = $4 AND state = 'taken'",
                 params)) {
        return {
            false, true,
            "cannot settle the serial " + value + " of " + counter.title + ": " + sql.LastError()};
    }
    // Run reports no count of changed rows, so this is also reached when the value was no longer
    // taken; such a value keeps its state.
    return {true, false, {}};
}

}  // namespace dorvel
