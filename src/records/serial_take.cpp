#include "records/serial_take.h"

namespace dorvel {
namespace {

constexpr const char* kKey = "title = $1 AND address = $2 AND width = $3";

// The database's own reason is read before the rollback, which would replace it.
SerialOutcome DatabaseError(SqlRunner& sql, const std::string& what) {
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
        const auto current = ParseSerial(next);
        if (!current) {
            sql.Rollback();
            return {false, false,
                    "the serials of " + counter.title + " are used up (" +
                        std::to_string(counter.digits) + " hexadecimal digits)"};
        }
        value = SerialText(*current, counter.digits);
        const auto after = NextSerial(counter, *current);
        params.push_back(value);
        params.push_back(after ? SerialText(*after, counter.digits) : std::string());
        if (!sql.Run("INSERT INTO serial_value (title, address, width, value, state) VALUES "
                     "($1, $2, $3, $4, 'taken')",
                     {params[0], params[1], params[2], params[3]}) ||
            !sql.Run(std::string("UPDATE serial_counter SET next_value = $4 WHERE ") + kKey,
                     {params[0], params[1], params[2], params[4]})) {
            return DatabaseError(sql, "cannot take a serial of " + counter.title);
        }
    }
    if (!sql.Commit()) {
        return DatabaseError(sql, "cannot take a serial of " + counter.title);
    }
    return {true, false, {}};
}

SerialOutcome FinishSerialWith(SqlRunner& sql, const SerialCounter& counter,
                               const std::string& value, bool used) {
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
    return {true, false, {}};
}

}  // namespace dorvel
