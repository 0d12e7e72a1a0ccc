/*
 * Keeps unit records and the serial counter in an SQLite file. Open creates or opens the file for
 * writing, switches it to WAL, sets full sync and brings the schema up to date through Migrate.
 * OpenToRead opens read-only, falls back to an immutable open, and hands over to Open when the
 * schema is older. Writes and serial takes go through SqliteRunner, which adapts the handle to the
 * statements shared in serial_take, while Query and Select build a filtered SELECT. Failure turns
 * the handle's last error into a message naming the file and, where it can, the cause.
 */
#include "records/sqlite_store.h"

#include <sqlite3.h>

#include <cerrno>
#include <chrono>
#include <cstring>
#include <thread>
#include <utility>

#include "platform/file.h"
#include "platform/paths.h"
#include "records/records_folder.h"
#include "records/schema.h"
#include "records/serial_take.h"

namespace dorvel {
namespace {

// RecordOf reads these columns by index, so this order and that function must change together.
constexpr const char* kColumns =
    "record_key, time_utc, station, port, chip, firmware, firmware_sha256, word_sum, "
    "boot_loader_version, serial, result, failing_line, duration_seconds, counter_key, owner, "
    "serial_fate";

// Prepares in the constructor and finalizes in the destructor; copying is deleted because two
// copies would finalize one statement twice. A failed prepare leaves the handle null, which
// sqlite3_finalize accepts, so check Prepared before using the statement.
class Statement {
public:
    Statement(sqlite3* db, const std::string& sql) {
        m_rc = sqlite3_prepare_v2(db, sql.c_str(), -1, &m_statement, nullptr);
    }
    ~Statement() { sqlite3_finalize(m_statement); }
    Statement(const Statement&) = delete;
    Statement& operator=(const Statement&) = delete;

    bool Prepared() const { return m_rc == SQLITE_OK; }
    void Bind(int index, const std::string& text) {
        // SQLITE_TRANSIENT makes SQLite copy the text, so the caller's string may go away before
        // Step.
        sqlite3_bind_text(m_statement, index, text.c_str(), static_cast<int>(text.size()),
                          SQLITE_TRANSIENT);
    }
    void Bind(int index, int64_t value) { sqlite3_bind_int64(m_statement, index, value); }
    void Bind(int index, double value) { sqlite3_bind_double(m_statement, index, value); }
    int Step() { return sqlite3_step(m_statement); }
    void Reset() { sqlite3_reset(m_statement); }
    std::string Text(int column) const {
        const auto* text = sqlite3_column_text(m_statement, column);
        // A NULL column reads as an empty string.
        return text == nullptr ? std::string() : reinterpret_cast<const char*>(text);
    }
    int64_t Int(int column) const { return sqlite3_column_int64(m_statement, column); }
    double Real(int column) const { return sqlite3_column_double(m_statement, column); }
    sqlite3_stmt* Handle() const { return m_statement; }

private:
    sqlite3_stmt* m_statement = nullptr;
    int m_rc = SQLITE_ERROR;
};

// Why a write failed, when the database's own word for it says little.
std::string DiskHint(sqlite3* db) {
    // The low byte of an extended code is its primary code. The comparisons with SQLITE_IOERR_*
    // sub-codes work only because Open turns extended codes on.
    const int extended = sqlite3_extended_errcode(db);
    const int systemError = sqlite3_system_errno(db);
    if ((extended & 0xFF) == SQLITE_FULL || extended == SQLITE_IOERR_WRITE ||
        extended == SQLITE_IOERR_SHMSIZE || extended == SQLITE_IOERR_TRUNCATE ||
        systemError == ENOSPC || systemError == EFBIG) {
        return " (the disk is full or the file size limit is reached)";
    }
    return {};
}

class SqliteRunner : public SqlRunner {
public:
    // Borrows the handle; the store keeps it and closes it.
    explicit SqliteRunner(sqlite3* db) : m_db(db) {}
    // BEGIN IMMEDIATE takes the write lock at once, waiting up to the busy timeout, so two takers
    // are serialized from their first statement.
    bool Begin() override { return Exec("BEGIN IMMEDIATE"); }
    bool Commit() override { return Exec("COMMIT"); }
    void Rollback() override { sqlite3_exec(m_db, "ROLLBACK", nullptr, nullptr, nullptr); }
    bool LocksRows() const override { return false; }  // BEGIN IMMEDIATE locks the whole file
    std::string LastError() const override { return sqlite3_errmsg(m_db) + DiskHint(m_db); }
    bool Run(const std::string& sql, const std::vector<std::string>& params,
             std::vector<std::vector<std::string>>* rows) override {
        // The shared SQL writes $1, $2, ... and SQLite's numbered form is ?1, ?2, ..., so every
        // '$' becomes '?'. The SQL given must therefore hold '$' only as a parameter mark.
        // Example: "value = $4" becomes "value = ?4".
        std::string numbered = sql;
        for (char& c : numbered) {
            c = c == '$' ? '?' : c;
        }
        Statement statement(m_db, numbered);
        if (!statement.Prepared()) {
            return false;
        }
        // Every parameter is bound as text, following the SqlRunner rule that values go in as
        // text.
        for (size_t i = 0; i < params.size(); ++i) {
            statement.Bind(static_cast<int>(i + 1), params[i]);
        }
        int rc = 0;
        // Rows are appended and never cleared, and each column is read back as text. The result is
        // true only when the statement ran to its end, also when it gave no row.
        while ((rc = statement.Step()) == SQLITE_ROW) {
            if (rows != nullptr) {
                std::vector<std::string>& row = rows->emplace_back();
                for (int column = 0; column < sqlite3_column_count(statement.Handle()); ++column) {
                    row.push_back(statement.Text(column));
                }
            }
        }
        return rc == SQLITE_DONE;
    }

private:
    bool Exec(const char* sql) {
        return sqlite3_exec(m_db, sql, nullptr, nullptr, nullptr) == SQLITE_OK;
    }
    sqlite3* m_db;
};

// Reads columns by their index in kColumns; word_sum is narrowed to 16 bits.
UnitRecord RecordOf(const Statement& row) {
    UnitRecord record;
    record.key = row.Text(0);
    record.timeUtc = row.Text(1);
    record.station = row.Text(2);
    record.port = row.Text(3);
    record.chip = row.Text(4);
    record.firmware = row.Text(5);
    record.firmwareSha256 = row.Text(6);
    record.wordSum = static_cast<uint16_t>(row.Int(7));
    record.bootLoaderVersion = row.Text(8);
    record.serial = row.Text(9);
    record.result = row.Text(10);
    record.failingLine = row.Text(11);
    record.durationSeconds = row.Real(12);
    record.counterKey = row.Text(13);
    record.owner = row.Text(14);
    record.serialFate = row.Text(15);
    return record;
}

// Serves both as SQLite's busy timeout and as the deadline of SwitchToWal's own retries: 10
// seconds.
constexpr int kBusyTimeoutMs = 10000;

// The version with the number of rows beside it: a second row makes the version unknowable.
constexpr const char* kReadSchemaVersion =
    "SELECT version, (SELECT count(*) FROM schema_version) FROM schema_version";

// Turns the file to WAL mode and gives the mode it is in. A new file that another program reads
// at that moment cannot be switched, and SQLite says so at once without calling the busy handler:
// stations that start together on a line's new file wait for each other here instead.
bool SwitchToWal(sqlite3* db, std::string& mode) {
    // With extended codes a busy result carries a sub-code above the low byte, hence the mask in
    // the loop. The statement is reset and stepped again every 5 ms until the deadline passes.
    const auto deadline =
        std::chrono::steady_clock::now() + std::chrono::milliseconds(kBusyTimeoutMs);
    Statement wal(db, "PRAGMA journal_mode=WAL");
    if (!wal.Prepared()) {
        return false;
    }
    int rc = wal.Step();
    while ((rc & 0xFF) == SQLITE_BUSY && std::chrono::steady_clock::now() < deadline) {
        wal.Reset();
        std::this_thread::sleep_for(std::chrono::milliseconds(5));
        rc = wal.Step();
    }
    if (rc != SQLITE_ROW) {
        return false;
    }
    mode = wal.Text(0);
    return true;
}

}  // namespace

// Why a file could not be opened or written, from the file and its folder: SQLite's own errno is
// often that of its last attempt (a read-only open) rather than of the one that mattered.
static std::string AccessReason(const std::string& path, int systemError) {
    // An existing file that may not be read and written is blamed first, with the errno that check
    // left. Otherwise the folder is blamed, for a file that could not be made in it.
    if (KindOf(path, true) != FileKind::kMissing && !MayReadAndWrite(path)) {
        return path + ": " + SystemErrorText(errno);
    }
    const size_t slash = LastSeparator(path);
    // Example: "recs/line.db" gives the folder "recs/", and a bare name gives ".".
    const std::string folder = slash == std::string::npos ? "." : path.substr(0, slash + 1);
    if (!MayCreateIn(folder)) {
        return "the folder " + folder + " cannot be written: " + SystemErrorText(errno);
    }
    return systemError != 0 ? SystemErrorText(systemError) : std::string("no access");
}

ConfigResult SqliteStore::Failure(const std::string& what) const {
    // The message and codes are those of the handle's last call, so Failure must run before any
    // other call on m_db.
    std::string message = "Records database " + m_path + ": " + what + ": " + sqlite3_errmsg(m_db);
    const int extended = sqlite3_extended_errcode(m_db);
    const int code = extended & 0xFF;
    const int systemError = sqlite3_system_errno(m_db);
    // Only the first matching branch applies. A file that is no database gets a message of its own
    // that replaces the generic one; the other branches add a cause in parentheses, and a busy
    // error gets no system text.
    if (code == SQLITE_NOTADB) {
        message = m_path + " is not a records database (" + sqlite3_errmsg(m_db) +
                  "): name another records file (--db, or database= in dorvel-isp.conf), or move "
                  "this one "
                  "away.";
    } else if (code == SQLITE_FULL || extended == SQLITE_IOERR_WRITE ||
               extended == SQLITE_IOERR_SHMSIZE || extended == SQLITE_IOERR_TRUNCATE ||
               systemError == ENOSPC || systemError == EFBIG) {
        message += " (the disk is full or the file size limit is reached)";
    } else if (code == SQLITE_CANTOPEN || code == SQLITE_READONLY || code == SQLITE_PERM ||
               systemError == EACCES || systemError == EROFS) {
        message += " (" + AccessReason(m_path, systemError) + ")";
    } else if (systemError != 0 && code != SQLITE_BUSY) {
        message += " (" + SystemErrorText(systemError) + ")";
    }
    return ConfigResult::Fail(message);
}

std::unique_ptr<SqliteStore> SqliteStore::Open(const std::string& path, std::string& error) {
    if (std::string problem = RecordsFolderProblem(path); !problem.empty()) {
        error = std::move(problem);
        return nullptr;
    }
    sqlite3* db = nullptr;
    // With SQLITE_OPEN_NOMUTEX the handle has no mutex of its own, so only one thread at a time
    // may use a store.
    const int rc =
        sqlite3_open_v2(path.c_str(), &db,
                        SQLITE_OPEN_READWRITE | SQLITE_OPEN_CREATE | SQLITE_OPEN_NOMUTEX, nullptr);
    // Wrapped before rc is checked because sqlite3_open_v2 gives a handle even when it fails.
    // Failure can then read its error, and the destructor closes it.
    std::unique_ptr<SqliteStore> store(new SqliteStore(db, path));
    if (rc != SQLITE_OK) {
        error = store->Failure("cannot open or create it").message();
        return nullptr;
    }
    // Extended result codes let Failure and DiskHint tell a failed write or a full disk from other
    // errors.
    sqlite3_extended_result_codes(db, 1);
    // Several programs of one station may write at once; a writer waits for the other.
    sqlite3_busy_timeout(db, kBusyTimeoutMs);
    std::string mode;
    if (!SwitchToWal(db, mode)) {
        error = store->Failure("cannot use it").message();
        return nullptr;
    }
    // Example: an answer of "delete" means the file kept its old journal mode, and the open fails.
    if (mode != "wal") {
        error = "Records database " + path + ": cannot switch to WAL mode (it gave \"" + mode +
                "\"); keep it on a local disk.";
        return nullptr;
    }
    // A record must survive a power cut the moment the unit is reported.
    sqlite3_exec(db, "PRAGMA synchronous=FULL", nullptr, nullptr, nullptr);
    // Migrate runs after the busy timeout is set, so its BEGIN IMMEDIATE waits for another writer
    // instead of failing at once.
    const ConfigResult migrated = store->Migrate();
    if (!migrated) {
        error = migrated.message();
        return nullptr;
    }
    return store;
}

std::unique_ptr<SqliteStore> SqliteStore::OpenToRead(const std::string& path, std::string& error) {
    if (std::string problem = RecordsFolderProblem(path); !problem.empty()) {
        error = std::move(problem);
        return nullptr;
    }
    // A read-only open cannot create the file, so a missing one is reported here with the errno
    // the check left. ENOENT gets a plainer wording.
    const FileKind kind = KindOf(path, true);
    if (kind == FileKind::kMissing) {
        error = "Records database " + path + ": " +
                (errno == ENOENT ? std::string("there is no such file; nothing was recorded "
                                               "there (check the name)")
                                 : SystemErrorText(errno)) +
                ".";
        return nullptr;
    }
    if (kind != FileKind::kRegular) {
        error = "Records database " + path + ": it is not a file.";
        return nullptr;
    }
    // A WAL file is read through its shared-memory file, which a read-only folder may not let
    // SQLite make. A writer keeps that file while it works, and it is readable to whoever may
    // read the records: when it cannot be had, no writer is at work, and the file is read as it
    // is.
    std::string immutable = "file:";
    // Characters with a meaning in a URI are escaped, and separators become '/'. Example:
    // "recs/a#1.db" gives "file:recs/a%231.db?immutable=1".
    for (const char c : path) {
        immutable += c == '%'             ? "%25"
                     : c == '?'           ? "%3f"
                     : c == '#'           ? "%23"
                     : IsPathSeparator(c) ? "/"
                                          : std::string(1, c);
    }
    immutable += "?immutable=1";
    // The plain read-only open is tried first, then the immutable one. `error` keeps the last
    // failure, and when both fail the loop ends and nullptr is returned with it.
    for (const auto& [name, flags] :
         {std::pair{path, SQLITE_OPEN_READONLY | SQLITE_OPEN_NOMUTEX},
          std::pair{immutable, SQLITE_OPEN_READONLY | SQLITE_OPEN_NOMUTEX | SQLITE_OPEN_URI}}) {
        sqlite3* db = nullptr;
        const int rc = sqlite3_open_v2(name.c_str(), &db, flags, nullptr);
        // Each try owns its handle: a store that is not returned closes its handle when the loop
        // moves on.
        std::unique_ptr<SqliteStore> store(new SqliteStore(db, path));
        if (rc != SQLITE_OK) {
            error = store->Failure("cannot open it").message();
            continue;
        }
        sqlite3_extended_result_codes(db, 1);
        sqlite3_busy_timeout(db, kBusyTimeoutMs);
        // Preparing this query is the first real read of the file, so open-time errors surface
        // here. A missing schema_version table shows as SQLITE_ERROR.
        Statement read(db, kReadSchemaVersion);
        if (!read.Prepared()) {
            const int code = sqlite3_errcode(db) & 0xFF;
            error = code == SQLITE_ERROR
                        ? path +
                              " is not a records database (it has no schema_version table): "
                              "name another records file."
                        : store->Failure("cannot read it").message();
            if (code == SQLITE_CANTOPEN || code == SQLITE_READONLY) {
                continue;  // the shared-memory file could not be made or opened
            }
            return nullptr;
        }
        const int step = read.Step();
        if (step != SQLITE_ROW && step != SQLITE_DONE) {
            error = store->Failure("cannot read its schema version").message();
            if ((step & 0xFF) == SQLITE_CANTOPEN || (step & 0xFF) == SQLITE_READONLY) {
                continue;
            }
            return nullptr;
        }
        if (step != SQLITE_ROW) {
            error = step == SQLITE_DONE
                        ? "Records database " + path +
                              ": its schema_version table is empty: the "
                              "database is damaged."
                        : store->Failure("cannot read its schema version").message();
            return nullptr;
        }
        int version = 0;
        // Column 1 is the row count as text: "1" for exactly one row.
        if (read.Text(1) != "1") {
            error = SchemaVersionRowsMessage(path, read.Text(1));
            return nullptr;
        }
        if (std::string problem = CheckSchemaVersion(path, read.Text(0), version);
            !problem.empty()) {
            error = std::move(problem);
            return nullptr;
        }
        // An older schema needs writing, so the file is opened anew through Open, which migrates
        // it. This read-only handle is closed when `store` goes out of scope.
        if (version < kSchemaVersion) {
            return Open(path, error);
        }
        return store;
    }
    return nullptr;
}

// sqlite3_close_v2 accepts a null handle, and it defers the close until every statement is
// finalized.
SqliteStore::~SqliteStore() {
    sqlite3_close_v2(m_db);
}

ConfigResult SqliteStore::Migrate() {
    // The write lock first: two programs opening a new file at once must not both create it.
    if (sqlite3_exec(m_db, "BEGIN IMMEDIATE", nullptr, nullptr, nullptr) != SQLITE_OK) {
        return Failure("cannot write to it");
    }
    auto rollback = [this](ConfigResult result) {
        sqlite3_exec(m_db, "ROLLBACK", nullptr, nullptr, nullptr);
        return result;
    };
    // A file with tables but no schema_version belongs to another program. A file with no tables
    // is new and starts at version 0.
    int tables = 0;
    bool hasVersion = false;
    {
        Statement list(m_db, "SELECT name FROM sqlite_master WHERE type = 'table'");
        if (!list.Prepared()) {
            return rollback(Failure("cannot read it"));
        }
        int rc = 0;
        while ((rc = list.Step()) == SQLITE_ROW) {
            ++tables;
            hasVersion = hasVersion || list.Text(0) == "schema_version";
        }
        if (rc != SQLITE_DONE) {
            return rollback(Failure("cannot read it"));
        }
    }
    if (tables > 0 && !hasVersion) {
        return rollback(ConfigResult::Fail(
            m_path +
            " is a database of another program, not a records database: name another records "
            "file (--db, or database= in dorvel-isp.conf)."));
    }
    int version = 0;
    if (hasVersion) {
        Statement read(m_db, kReadSchemaVersion);
        if (!read.Prepared()) {
            return rollback(Failure("cannot read its schema version"));
        }
        const int rc = read.Step();
        if (rc != SQLITE_ROW) {
            return rollback(
                rc == SQLITE_DONE
                    ? ConfigResult::Fail("Records database " + m_path +
                                         ": its schema_version table is empty: the database is "
                                         "damaged.")
                    : Failure("cannot read its schema version"));
        }
        if (read.Text(1) != "1") {
            return rollback(ConfigResult::Fail(SchemaVersionRowsMessage(m_path, read.Text(1))));
        }
        if (std::string problem = CheckSchemaVersion(m_path, read.Text(0), version);
            !problem.empty()) {
            return rollback(ConfigResult::Fail(std::move(problem)));
        }
    }
    // kSqliteSchemaSteps[step] takes the schema from version step to step + 1. Example: version 2
    // with kSchemaVersion 4 runs steps 2 and 3, then sets the version to 4.
    for (int step = version; step < kSchemaVersion; ++step) {
        if (sqlite3_exec(m_db, kSqliteSchemaSteps[step], nullptr, nullptr, nullptr) != SQLITE_OK) {
            return rollback(
                Failure("cannot bring its schema to version " + std::to_string(step + 1)));
        }
    }
    // A current schema runs the no-op "SELECT 1", so both cases share one path to the commit.
    const std::string setVersion =
        version == kSchemaVersion
            ? std::string("SELECT 1")
            : "UPDATE schema_version SET version = " + std::to_string(kSchemaVersion);
    if (sqlite3_exec(m_db, setVersion.c_str(), nullptr, nullptr, nullptr) != SQLITE_OK ||
        sqlite3_exec(m_db, "COMMIT", nullptr, nullptr, nullptr) != SQLITE_OK) {
        // A COMMIT that fails may leave the transaction open; the rollback ends it either way.
        return rollback(Failure("cannot write to it"));
    }
    return ConfigResult::Ok();
}

ConfigResult SqliteStore::Check() {
    // Takes the write lock and lets it go: a file that became read-only or locked shows here.
    if (sqlite3_exec(m_db, "BEGIN IMMEDIATE", nullptr, nullptr, nullptr) != SQLITE_OK) {
        return Failure("cannot write to it");
    }
    if (sqlite3_exec(m_db, "COMMIT", nullptr, nullptr, nullptr) != SQLITE_OK) {
        // Ends a transaction that a failed COMMIT left open, so the handle can begin another.
        sqlite3_exec(m_db, "ROLLBACK", nullptr, nullptr, nullptr);
        return Failure("cannot write to it");
    }
    return ConfigResult::Ok();
}

ConfigResult SqliteStore::Upsert(const UnitRecord& record, bool pending) {
    SqliteRunner sql(m_db);
    // pending is stored as the text "1" or "0", bound like every other value.
    const SerialOutcome written = WriteRecordWith(sql, record, pending ? "1" : "0");
    return written.ok ? ConfigResult::Ok()
                      : ConfigResult::Fail("Records database " + m_path + ": " + written.message);
}

ConfigResult SqliteStore::Write(const UnitRecord& record) {
    return Upsert(record, false);
}

ConfigResult SqliteStore::WritePending(const UnitRecord& record) {
    return Upsert(record, true);
}

// `where` is pasted into the SQL, and `values` are bound to ?1, ?2, ... in order, so callers must
// build the two together, as Query does. Rows are appended to `records` in time order, with
// record_key breaking ties.
ConfigResult SqliteStore::Select(const std::string& where, const std::vector<std::string>& values,
                                 std::vector<UnitRecord>& records) {
    Statement select(m_db, std::string("SELECT ") + kColumns + " FROM unit_record" + where +
                               " ORDER BY time_utc, record_key");
    if (!select.Prepared()) {
        return Failure("cannot read the records");
    }
    for (size_t i = 0; i < values.size(); ++i) {
        select.Bind(static_cast<int>(i + 1), values[i]);
    }
    int rc = 0;
    while ((rc = select.Step()) == SQLITE_ROW) {
        records.push_back(RecordOf(select));
    }
    if (rc != SQLITE_DONE) {
        return Failure("cannot read the records");
    }
    return ConfigResult::Ok();
}

ConfigResult SqliteStore::Query(const RecordFilter& filter, std::vector<UnitRecord>& records) {
    std::string where;
    std::vector<std::string> values;
    // Each non-empty filter adds a condition carrying the number of the value just pushed.
    // Example: with serial and result set, the clause is " WHERE serial = ?1 AND result = ?2".
    auto add = [&](const std::string& value, const char* condition) {
        if (!value.empty()) {
            where += (where.empty() ? " WHERE " : " AND ") + std::string(condition);
            values.push_back(value);
            where += std::to_string(values.size());
        }
    };
    add(filter.serial, "serial = ?");
    add(filter.chip, "chip = ?");
    add(filter.firmware, "firmware = ?");
    add(filter.station, "station = ?");
    add(filter.result, "result = ?");
    // `from` is inclusive and `to` exclusive, both compared as text against time_utc.
    add(filter.from, "time_utc >= ?");
    add(filter.to, "time_utc < ?");
    // When every filter is empty there is no WHERE, and every record is returned.
    return Select(where, values, records);
}

ConfigResult SqliteStore::Pending(std::vector<UnitRecord>& records) {
    // Records written through WritePending keep pending 1 until MarkSent clears it.
    return Select(" WHERE pending <> 0", {}, records);
}

ConfigResult SqliteStore::MarkSent(const std::string& key) {
    Statement update(m_db, "UPDATE unit_record SET pending = 0 WHERE record_key = ?1");
    if (!update.Prepared()) {
        return Failure("cannot mark a record as sent");
    }
    update.Bind(1, key);
    // A key that matches no row still reaches SQLITE_DONE, so it counts as sent.
    if (update.Step() != SQLITE_DONE) {
        return Failure("cannot mark a record as sent");
    }
    return ConfigResult::Ok();
}

ConfigResult SqliteStore::TakeSerial(const SerialCounter& counter, std::string& value) {
    SqliteRunner runner(m_db);
    // The whole take, from the counter read to the commit, runs under the file's write lock that
    // SqliteRunner::Begin takes.
    const SerialOutcome taken = TakeSerialWith(runner, counter, value);
    if (taken.ok) {
        return ConfigResult::Ok();
    }
    return ConfigResult::Fail("Records database " + m_path + ": " + taken.message);
}

ConfigResult SqliteStore::FinishSerial(const SerialCounter& counter, const std::string& value,
                                       bool used) {
    SqliteRunner runner(m_db);
    // Runs as a single statement, outside any transaction begun here.
    const SerialOutcome finished = FinishSerialWith(runner, counter, value, used);
    return finished.ok ? ConfigResult::Ok()
                       : ConfigResult::Fail("Records database " + m_path + ": " + finished.message);
}

}  // namespace dorvel
