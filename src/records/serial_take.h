#pragma once

#include <string>
#include <vector>

#include "records/serial_counter.h"
#include "records/unit_record.h"

namespace dorvel {

// The few statements the serial counter needs, run by either database. Parameters are written
// $1, $2, ... in the SQL text; every value goes in and comes out as text.
class SqlRunner {
public:
    virtual ~SqlRunner() = default;
    virtual bool Begin() = 0;  // a transaction that may write (the database's write lock)
    virtual bool Commit() = 0;
    virtual void Rollback() = 0;
    virtual bool Run(const std::string& sql, const std::vector<std::string>& params,
                     std::vector<std::vector<std::string>>* rows = nullptr) = 0;
    // Whether SELECT ... FOR UPDATE is how this database locks the counter's row.
    virtual bool LocksRows() const = 0;
    virtual std::string LastError() const = 0;
};

struct SerialOutcome {
    bool ok = false;
    bool databaseError = false;  // the step that failed and the database's own reason
    std::string message;
};

SerialOutcome TakeSerialWith(SqlRunner& sql, const SerialCounter& counter, std::string& value);
// Writes one record in one transaction (replacing one with its key) and, when its serial came from
// a counter and it has a result, settles that serial: used when the unit passed, given back when
// it failed. `pending` is the SQLite file's flag ("0" or "1"), empty for a database without one.
SerialOutcome WriteRecordWith(SqlRunner& sql, const UnitRecord& record, const std::string& pending);

SerialOutcome FinishSerialWith(SqlRunner& sql, const SerialCounter& counter,
                               const std::string& value, bool used);

}  // namespace dorvel
