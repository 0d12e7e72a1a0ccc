/*
 * Keeps unit records in PostgreSQL through libpq functions loaded at run time. Open loads the
 * functions, connects, and migrates the schema under an advisory lock; the store then owns the
 * connection until its destructor finishes it. Result owns one PGresult for a scope.
 * PostgresRunner lends the connection to the shared record and serial functions. Every message
 * goes through Masked before it leaves.
 */
#include "records/postgres_store.h"

#include <cstdlib>

#include "records/libpq_api.h"
#include "records/schema.h"
#include "records/secret_mask.h"
#include "records/serial_take.h"

namespace dorvel {
namespace {

// Any number which no other program of the database takes: the migration's lock.
constexpr const char* kMigrationLock = "SELECT pg_advisory_xact_lock(7305114)";

// Query reads each field at this position, 0 for record_key to 15 for serial_fate; a column added
// or moved must be matched there.
constexpr const char* kColumns =
    "record_key, time_utc, station, port, chip, firmware, firmware_sha256, word_sum, "
    "boot_loader_version, serial, result, failing_line, duration_seconds, counter_key, owner, "
    "serial_fate";

// Clears its PGresult when destroyed, so an exec wrapped in a temporary frees its result at the
// end of the statement; copies are deleted so no result is cleared twice.
class Result {
public:
    Result(const LibPq& pq, PGresult* result) : m_pq(pq), m_result(result) {}
    ~Result() { Pq().clear(m_result); }
    Result(const Result&) = delete;
    Result& operator=(const Result&) = delete;

    // Any other status, such as a failed command or an empty query, counts as failure; the reason
    // is then read from the connection, not from the result.
    bool Ok() const {
        const ExecStatusType status = Pq().resultStatus(m_result);
        return status == PGRES_COMMAND_OK || status == PGRES_TUPLES_OK;
    }
    int Rows() const { return Pq().ntuples(m_result); }
    int Columns() const { return Pq().nfields(m_result); }
    std::string Text(int row, int column) const { return Pq().getvalue(m_result, row, column); }

private:
    const LibPq& Pq() const { return m_pq; }

    const LibPq& m_pq;
    PGresult* m_result;
};

// Strips the trailing newline of libpq's messages, and any spaces, so they can be joined into one
// line.
std::string Trimmed(std::string text) {
    while (!text.empty() && (text.back() == '\n' || text.back() == ' ')) {
        text.pop_back();
    }
    return text;
}

// Lets the shared record and serial code run SQL on this connection; it does not own the
// connection and must not outlive the store.
class PostgresRunner : public SqlRunner {
public:
    PostgresRunner(const LibPq& pq, pg_conn* connection) : m_pq(pq), m_connection(connection) {}
    bool Begin() override { return Result(Pq(), Pq().exec(m_connection, "BEGIN")).Ok(); }
    bool Commit() override { return Result(Pq(), Pq().exec(m_connection, "COMMIT")).Ok(); }
    void Rollback() override { Result(Pq(), Pq().exec(m_connection, "ROLLBACK")); }
    bool LocksRows() const override { return true; }
    std::string LastError() const override { return Trimmed(Pq().errorMessage(m_connection)); }
    bool Run(const std::string& sql, const std::vector<std::string>& params,
             std::vector<std::vector<std::string>>* rows) override {
        // The pointers point into params, which outlive the call. Every parameter is sent as text
        // with its type left to the server, and results come back as text (the final 0).
        std::vector<const char*> values;
        for (const std::string& param : params) {
            values.push_back(param.c_str());
        }
        Result result(Pq(),
                      Pq().execParams(m_connection, sql.c_str(), static_cast<int>(values.size()),
                                      nullptr, values.data(), nullptr, nullptr, 0));
        if (!result.Ok()) {
            return false;
        }
        // Rows are appended to what rows already holds; a null rows discards a SELECT's output.
        if (rows != nullptr) {
            for (int row = 0; row < result.Rows(); ++row) {
                std::vector<std::string>& out = rows->emplace_back();
                for (int column = 0; column < result.Columns(); ++column) {
                    out.push_back(result.Text(row, column));
                }
            }
        }
        return true;
    }

private:
    const LibPq& Pq() const { return m_pq; }

    const LibPq& m_pq;
    pg_conn* m_connection;
};

}  // namespace

std::string WithoutPassword(const std::string& uri) {
    const size_t scheme = uri.find("://");
    const size_t at = uri.find('@');
    if (scheme == std::string::npos || at == std::string::npos) {
        return uri;
    }
    const size_t colon = uri.find(':', scheme + 3);
    if (colon == std::string::npos || colon > at) {
        return MaskSecrets(uri);
    }
    return MaskSecrets(uri.substr(0, colon) + uri.substr(at));
}

// m_name is built from m_uri, which the header declares before it, so m_uri is initialized first.
PostgresStore::PostgresStore(std::unique_ptr<const LibPq> pq, pg_conn* connection, std::string uri)
    : m_pq(std::move(pq)),
      m_connection(connection),
      m_uri(std::move(uri)),
      m_name(WithoutPassword(m_uri)) {}

std::string PostgresStore::Masked(const std::string& message) const {
    return MaskSecrets(message, m_uri);
}

ConfigResult PostgresStore::Failure(const std::string& what) const {
    // The client library may have nothing to say (a query that ran but gave no row): the message
    // then ends with what failed, not with a colon.
    const std::string why = Trimmed(Pq().errorMessage(m_connection));
    return ConfigResult::Fail(
        Masked("Records database " + m_name + ": " + what + (why.empty() ? "" : ": " + why)));
}

std::unique_ptr<PostgresStore> PostgresStore::Open(const std::string& uri, std::string& error) {
    // A line must not hang on a server that does not answer; a timeout in the text wins.
    const char* keywords[] = {"connect_timeout", "dbname", nullptr};
    const char* values[] = {"5", uri.c_str(), nullptr};
    std::unique_ptr<const LibPq> pq = LoadLibPq(error);
    if (pq == nullptr) {
        error = MaskSecrets("Records database " + WithoutPassword(uri) + ": " + error, uri);
        return nullptr;
    }
    // expand_dbname 1 makes libpq read the dbname value as a whole connection text, whose settings
    // override the earlier connect_timeout of 5 seconds.
    pg_conn* connection = pq->connectdbParams(keywords, values, 1);
    // The store is made even when connecting failed, so Failure can read the connection's message
    // and the destructor finishes the connection on return.
    std::unique_ptr<PostgresStore> store(new PostgresStore(std::move(pq), connection, uri));
    if (connection == nullptr || store->Pq().status(connection) != CONNECTION_OK) {
        error = store->Failure("cannot connect").message();
        return nullptr;
    }
    // The result is only cleared, not checked: a failed setting does not stop the open.
    Result quiet(store->Pq(), store->Pq().exec(connection, "SET client_min_messages TO WARNING"));
    const ConfigResult migrated = store->Migrate();
    if (!migrated) {
        error = migrated.message();
        return nullptr;
    }
    return store;
}

std::unique_ptr<RecordStore> OpenPostgresStore(const std::string& uri, std::string& error) {
    return PostgresStore::Open(uri, error);
}

PostgresStore::~PostgresStore() {
    Pq().finish(m_connection);
}

// One transaction holds BEGIN, the advisory lock, the version read, the missing steps, the version
// write and COMMIT; every failure rolls back, which also releases the lock.
ConfigResult PostgresStore::Migrate() {
    auto exec = [this](const char* sql) { return Result(Pq(), Pq().exec(m_connection, sql)).Ok(); };
    auto rollback = [&](ConfigResult result) {
        exec("ROLLBACK");
        return result;
    };
    // Stations of a line start together: one migrates, the others wait and find it done.
    if (!exec("BEGIN") || !exec(kMigrationLock)) {
        return rollback(Failure("cannot start its schema check"));
    }
    // 0 stands for a database without schema_version, so every step from the first runs.
    int version = 0;
    {
        Result exists(Pq(),
                      Pq().exec(m_connection, "SELECT to_regclass('schema_version') IS NOT NULL"));
        if (!exists.Ok() || exists.Rows() != 1) {
            return rollback(Failure("cannot read its schema version"));
        }
        // "t" is the text form of true; to_regclass gives NULL when no such table exists.
        if (exists.Text(0, 0) == "t") {
            Result read(Pq(), Pq().exec(m_connection, "SELECT version FROM schema_version"));
            if (!read.Ok()) {
                return rollback(Failure("cannot read its schema version"));
            }
            if (read.Rows() != 1) {
                return rollback(ConfigResult::Fail(
                    SchemaVersionRowsMessage(m_name, std::to_string(read.Rows()))));
            }
            if (std::string problem = CheckSchemaVersion(m_name, read.Text(0, 0), version);
                !problem.empty()) {
                return rollback(ConfigResult::Fail(std::move(problem)));
            }
        }
    }
    // Step i takes version i to i + 1: a database at 2 with kSchemaVersion 4 runs steps 2 and 3,
    // and a failure in the last reports version 4.
    for (int step = version; step < kSchemaVersion; ++step) {
        if (!exec(kPostgresSchemaSteps[step])) {
            return rollback(
                Failure("cannot bring its schema to version " + std::to_string(step + 1)));
        }
    }
    // A current schema is left alone: a role that may only read (a report's) opens it too.
    const std::string setVersion =
        version == kSchemaVersion
            ? std::string("SELECT 1")
            : "UPDATE schema_version SET version = " + std::to_string(kSchemaVersion);
    // The no-op SELECT 1 lets a current schema take the same path to COMMIT.
    if (!exec(setVersion.c_str()) || !exec("COMMIT")) {
        return rollback(Failure("cannot write its schema"));
    }
    return ConfigResult::Ok();
}

// A connection already seen as bad is reset before the ping; a failed ping gets one reset and one
// more ping, after which the store reports failure.
ConfigResult PostgresStore::Check() {
    if (Pq().status(m_connection) != CONNECTION_OK) {
        Pq().reset(m_connection);
    }
    Result ping(Pq(), Pq().exec(m_connection, "SELECT 1"));
    if (!ping.Ok()) {
        // The server may have gone since the last call without libpq noticing until now.
        Pq().reset(m_connection);
        Result again(Pq(), Pq().exec(m_connection, "SELECT 1"));
        if (!again.Ok()) {
            return Failure("cannot reach it");
        }
    }
    return ConfigResult::Ok();
}

ConfigResult PostgresStore::Write(const UnitRecord& record) {
    PostgresRunner sql(Pq(), m_connection);
    // WriteRecordWith does the writing through the runner; the store only masks its message.
    const SerialOutcome written = WriteRecordWith(sql, record, "");
    return written.ok
               ? ConfigResult::Ok()
               : ConfigResult::Fail(Masked("Records database " + m_name + ": " + written.message));
}

ConfigResult PostgresStore::Query(const RecordFilter& filter, std::vector<UnitRecord>& records) {
    std::string where;
    std::vector<const char*> values;
    // Each non-empty filter field adds one numbered placeholder: with only serial and station set,
    // where becomes " WHERE serial = $1 AND station = $2". The pointers point into filter's
    // strings, which outlive the query.
    auto add = [&](const std::string& value, const char* condition) {
        if (!value.empty()) {
            values.push_back(value.c_str());
            where += (where.empty() ? " WHERE " : " AND ") + std::string(condition) + "$" +
                     std::to_string(values.size());
        }
    };
    add(filter.serial, "serial = ");
    add(filter.chip, "chip = ");
    add(filter.firmware, "firmware = ");
    add(filter.station, "station = ");
    add(filter.result, "result = ");
    // The range is half-open: from inclusive, to exclusive.
    add(filter.from, "time_utc >= ");
    add(filter.to, "time_utc < ");
    // Ordering by time_utc gives oldest first; record_key orders records of the same time.
    const std::string sql = std::string("SELECT ") + kColumns + " FROM unit_record" + where +
                            " ORDER BY time_utc, record_key";
    Result select(Pq(), Pq().execParams(m_connection, sql.c_str(), static_cast<int>(values.size()),
                                        nullptr, values.data(), nullptr, nullptr, 0));
    if (!select.Ok()) {
        return Failure("cannot read the records");
    }
    for (int row = 0; row < select.Rows(); ++row) {
        UnitRecord record;
        record.key = select.Text(row, 0);
        record.timeUtc = select.Text(row, 1);
        record.station = select.Text(row, 2);
        record.port = select.Text(row, 3);
        record.chip = select.Text(row, 4);
        record.firmware = select.Text(row, 5);
        record.firmwareSha256 = select.Text(row, 6);
        // atoi gives 0 for text that is not a number, and the cast keeps the low 16 bits.
        record.wordSum = static_cast<uint16_t>(std::atoi(select.Text(row, 7).c_str()));
        record.bootLoaderVersion = select.Text(row, 8);
        record.serial = select.Text(row, 9);
        record.result = select.Text(row, 10);
        record.failingLine = select.Text(row, 11);
        record.durationSeconds = ParseSeconds(select.Text(row, 12));
        record.counterKey = select.Text(row, 13);
        record.owner = select.Text(row, 14);
        record.serialFate = select.Text(row, 15);
        // Rows are appended; records is not cleared first.
        records.push_back(std::move(record));
    }
    return ConfigResult::Ok();
}

ConfigResult PostgresStore::TakeSerial(const SerialCounter& counter, std::string& value) {
    PostgresRunner runner(Pq(), m_connection);
    // TakeSerialWith does the counting through the runner; the store supplies the connection and
    // masks the message.
    const SerialOutcome taken = TakeSerialWith(runner, counter, value);
    if (taken.ok) {
        return ConfigResult::Ok();
    }
    return ConfigResult::Fail(Masked("Records database " + m_name + ": " + taken.message));
}

ConfigResult PostgresStore::FinishSerial(const SerialCounter& counter, const std::string& value,
                                         bool used) {
    PostgresRunner runner(Pq(), m_connection);
    const SerialOutcome finished = FinishSerialWith(runner, counter, value, used);
    return finished.ok
               ? ConfigResult::Ok()
               : ConfigResult::Fail(Masked("Records database " + m_name + ": " + finished.message));
}

}  // namespace dorvel
