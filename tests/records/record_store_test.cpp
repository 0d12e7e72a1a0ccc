// What every record store must do, run against the SQLite file and a real PostgreSQL server: the
// records and serials it keeps, and the schema versions it migrates or refuses.

#include <gtest/gtest.h>
#include <libpq-fe.h>
#include <sqlite3.h>

#include <sys/wait.h>
#include <unistd.h>

#include <atomic>
#include <filesystem>
#include <map>
#include <memory>
#include <set>
#include <string>
#include <vector>

#include "pg_server.h"
#include "records/postgres_store.h"
#include "records/record_store.h"
#include "records/schema.h"
#include "records/sqlite_store.h"
#include "store_fixture.h"

namespace dorvel::test {
namespace {

enum class Backend { kSqlite, kPostgres };

std::string BackendName(const testing::TestParamInfo<Backend>& row) {
    return row.param == Backend::kSqlite ? "Sqlite" : "Postgres";
}

// One server for the whole suite: making a cluster takes seconds.
PgServer* SharedServer(std::string& why) {
    static std::unique_ptr<PgServer> server;
    static std::string failure;
    if (!server && failure.empty()) {
        failure = PgServer::Missing();
        if (failure.empty()) {
            server = std::make_unique<PgServer>();
            if (!server->Start()) {
                failure = server->Error();
            }
        }
    }
    why = failure;
    return failure.empty() ? server.get() : nullptr;
}

class StoreContract : public testing::TestWithParam<Backend> {
protected:
    void SetUp() override {
        std::string location = m_folder.Path("production.db");
        if (GetParam() == Backend::kPostgres) {
            const std::string missing = PgServer::Missing();
            if (!missing.empty()) {
                GTEST_SKIP() << missing;
            }
            // With the server's programs there, a server that does not start is a failure.
            std::string why;
            PgServer* server = SharedServer(why);
            ASSERT_NE(server, nullptr) << why;
            location = server->Uri();
            m_uri = location;
        }
        std::string error;
        m_store = OpenRecordStore(location, error, &OpenPostgresStore);
        ASSERT_NE(m_store, nullptr) << error;
        // The server's database outlives a test: each test starts from no records.
        m_prefix = std::to_string(::testing::UnitTest::GetInstance()->random_seed()) +
                   testing::UnitTest::GetInstance()->current_test_info()->name();
    }

    // The records of this test only: stations carry the test's name.
    UnitRecord Mine(int n) {
        UnitRecord record = SampleRecord(n);
        record.key = m_prefix + record.key;
        record.station = m_prefix + record.station;
        return record;
    }

    std::vector<UnitRecord> Query(RecordFilter filter) {
        std::vector<UnitRecord> found;
        const ConfigResult read = m_store->Query(filter, found);
        EXPECT_TRUE(read.ok()) << read.message();
        std::vector<UnitRecord> mine;
        for (UnitRecord& record : found) {
            if (record.station.rfind(m_prefix, 0) == 0) {
                mine.push_back(std::move(record));
            }
        }
        return mine;
    }

    TempFolder m_folder;
    std::unique_ptr<RecordStore> m_store;
    std::string m_uri;
    std::string m_prefix;
};

TEST_P(StoreContract, KeepsEveryFieldOfARecord) {
    const UnitRecord written = Mine(2);
    ASSERT_TRUE(m_store->Write(written).ok());
    const std::vector<UnitRecord> read = Query({});
    ASSERT_EQ(read.size(), 1u);
    const UnitRecord& r = read[0];
    EXPECT_EQ(r.key, written.key);
    EXPECT_EQ(r.timeUtc, written.timeUtc);
    EXPECT_EQ(r.station, written.station);
    EXPECT_EQ(r.port, written.port);
    EXPECT_EQ(r.chip, written.chip);
    EXPECT_EQ(r.firmware, written.firmware);
    EXPECT_EQ(r.firmwareSha256, written.firmwareSha256);
    EXPECT_EQ(r.wordSum, written.wordSum);
    EXPECT_EQ(r.bootLoaderVersion, written.bootLoaderVersion);
    EXPECT_EQ(r.serial, written.serial);
    EXPECT_EQ(r.result, written.result);
    EXPECT_EQ(r.failingLine, written.failingLine);
    EXPECT_DOUBLE_EQ(r.durationSeconds, written.durationSeconds);
}

// The window runs in the operator's locale, where a duration may be written "3,49": the stores
// keep and give back the number all the same.
TEST_P(StoreContract, KeepsTheDurationUnderADecimalCommaLocale) {
    UnitRecord written = Mine(1);
    written.durationSeconds = 3.49;
    const DecimalCommaLocale comma;
    if (!comma.Active()) {
        GTEST_SKIP() << "no locale with a decimal comma, and localedef cannot make one";
    }
    const ConfigResult kept = m_store->Write(written);
    ASSERT_TRUE(kept.ok()) << kept.message();
    const std::vector<UnitRecord> read = Query({});
    ASSERT_EQ(read.size(), 1u);
    EXPECT_DOUBLE_EQ(read[0].durationSeconds, 3.49);
}

// A unit recorded as started before its session and with its result after it is one record; a
// record sent again after a cut sync is still one.
TEST_P(StoreContract, TheSameKeyWrittenAgainIsOneRecord) {
    UnitRecord record = Mine(1);
    record.result = kResultStarted;
    ASSERT_TRUE(m_store->Write(record).ok());
    record.result = kResultFailed;
    record.failingLine = "Blank Check Failed!!";
    ASSERT_TRUE(m_store->Write(record).ok());
    ASSERT_TRUE(m_store->Write(record).ok());
    const std::vector<UnitRecord> read = Query({});
    ASSERT_EQ(read.size(), 1u);
    EXPECT_EQ(read[0].result, kResultFailed);
    EXPECT_EQ(read[0].failingLine, "Blank Check Failed!!");
}

struct FilterCase {
    const char* name;
    RecordFilter filter;
    std::vector<int> expected;  // SampleRecord numbers, oldest first
};

TEST_P(StoreContract, FiltersSelectTheMatchingRecordsOldestFirst) {
    // Written out of time order: the answer must still be oldest first.
    for (int n : {3, 1, 4, 2}) {
        ASSERT_TRUE(m_store->Write(Mine(n)).ok());
    }
    const std::vector<FilterCase> cases = {
        {"none", {}, {1, 2, 3, 4}},
        {"serial", Filter({{&RecordFilter::serial, "00001003"}}), {3}},
        {"chip", Filter({{&RecordFilter::chip, "KR32M3x"}}), {1, 2, 3, 4}},
        {"other chip", Filter({{&RecordFilter::chip, "KR8M454"}}), {}},
        {"firmware", Filter({{&RecordFilter::firmware, "fw2.hex"}}), {2}},
        {"station", Filter({{&RecordFilter::station, m_prefix + "station-4"}}), {4}},
        {"result", Filter({{&RecordFilter::result, kResultFailed}}), {2, 4}},
        {"from", Filter({{&RecordFilter::from, "2026-03-03"}}), {3, 4}},
        {"to", Filter({{&RecordFilter::to, "2026-03-03"}}), {1, 2}},
        {"range",
         Filter({{&RecordFilter::from, "2026-03-02"}, {&RecordFilter::to, "2026-03-04"}}),
         {2, 3}},
        {"two fields",
         Filter({{&RecordFilter::result, kResultPassed}, {&RecordFilter::from, "2026-03-02"}}),
         {3}},
        // A filter text is a value, never SQL.
        {"quote", Filter({{&RecordFilter::serial, "' OR '1'='1"}}), {}},
    };
    for (const FilterCase& c : cases) {
        std::vector<int> got;
        for (const UnitRecord& record : Query(c.filter)) {
            got.push_back(record.port[4] - '0');
        }
        EXPECT_EQ(got, c.expected) << c.name;
    }
}

SerialCounter Counter(const std::string& title, int64_t digits, uint64_t seed) {
    SerialCounter counter;
    counter.title = title;
    counter.address = 0x3000;
    counter.width = 4;
    counter.digits = digits;
    counter.seed = seed;
    counter.step = 2;
    return counter;
}

// The counter's rule: values from the seed on, a failed unit's value is the next one taken, and a
// counter made once keeps its values; a station whose seed (its own highest value) lies above the
// counter moves it up, never down, so that no value that station gave comes round again.
TEST_P(StoreContract, SerialsComeInOrderAndAFailedUnitsValueIsTakenNext) {
    const SerialCounter counter = Counter(m_prefix + "fw", 8, 0x100);
    std::vector<std::string> taken(3);
    for (std::string& value : taken) {
        ASSERT_TRUE(m_store->TakeSerial(counter, value).ok());
    }
    EXPECT_EQ(taken, (std::vector<std::string>{"00000100", "00000102", "00000104"}));
    ASSERT_TRUE(m_store->FinishSerial(counter, taken[0], true).ok());
    ASSERT_TRUE(m_store->FinishSerial(counter, taken[2], false).ok());
    ASSERT_TRUE(m_store->FinishSerial(counter, taken[1], false).ok());
    // A unit already settled is not given back by a late second call.
    ASSERT_TRUE(m_store->FinishSerial(counter, taken[0], false).ok());

    SerialCounter reseeded = counter;
    reseeded.seed = 0x500;
    std::string value;
    for (const char* expected : {"00000102", "00000104", "00000500"}) {
        ASSERT_TRUE(m_store->TakeSerial(reseeded, value).ok());
        EXPECT_EQ(value, expected);
    }
    // Another definition of the same firmware (another address) is another counter.
    SerialCounter other = counter;
    other.address = 0x3100;
    ASSERT_TRUE(m_store->TakeSerial(other, value).ok());
    EXPECT_EQ(value, "00000100");
    // A lower seed leaves the counter where it is.
    SerialCounter lower = counter;
    lower.seed = 0x10;
    ASSERT_TRUE(m_store->TakeSerial(lower, value).ok());
    EXPECT_EQ(value, "00000502");
}

TEST_P(StoreContract, ACounterThatOutgrowsItsDigitsIsUsedUp) {
    const SerialCounter counter = Counter(m_prefix + "small", 2, 0xfc);
    std::string value;
    ASSERT_TRUE(m_store->TakeSerial(counter, value).ok());
    EXPECT_EQ(value, "fc");
    ASSERT_TRUE(m_store->TakeSerial(counter, value).ok());
    EXPECT_EQ(value, "fe");
    const ConfigResult used = m_store->TakeSerial(counter, value);
    EXPECT_FALSE(used.ok());
    EXPECT_NE(used.message().find("used up"), std::string::npos) << used.message();
    // A value given back can still be taken.
    ASSERT_TRUE(m_store->FinishSerial(counter, "fc", false).ok());
    ASSERT_TRUE(m_store->TakeSerial(counter, value).ok());
    EXPECT_EQ(value, "fc");
}

// Stations taking serials at once, each on its own connection, as processes do on a line: every
// value is handed out once, and with every unit passing they have no gap.
TEST_P(StoreContract, StationsTakingAtOnceNeverShareAValue) {
    const std::string location =
        m_store->Name() == m_folder.Path("production.db") ? m_folder.Path("production.db") : m_uri;
    const SerialCounter counter = Counter(m_prefix + "line", 8, 0x1000);
    constexpr int kStations = 4;
    constexpr int kUnits = 15;
    std::vector<pid_t> children;
    std::vector<int> pipes;
    for (int station = 0; station < kStations; ++station) {
        int fds[2];
        ASSERT_EQ(pipe(fds), 0);
        const pid_t child = fork();
        if (child == 0) {
            close(fds[0]);
            std::string error;
            auto store = OpenRecordStore(location, error, &OpenPostgresStore);
            std::string text;
            for (int unit = 0; store && unit < kUnits; ++unit) {
                std::string value;
                const ConfigResult taken = store->TakeSerial(counter, value);
                // Every third unit fails: its value goes to the next taker.
                const bool passed = unit % 3 != 1;
                text += taken.ok() ? value + (passed ? " P\n" : " F\n")
                                   : "error " + taken.message() + "\n";
                if (taken.ok() && !store->FinishSerial(counter, value, passed).ok()) {
                    text += "error settling " + value + "\n";
                }
            }
            if (!store) {
                text = "error " + error + "\n";
            }
            const ssize_t written = write(fds[1], text.data(), text.size());
            _exit(written == static_cast<ssize_t>(text.size()) ? 0 : 1);
        }
        close(fds[1]);
        children.push_back(child);
        pipes.push_back(fds[0]);
    }
    std::string all;
    for (size_t i = 0; i < children.size(); ++i) {
        char buffer[4096];
        ssize_t got = 0;
        while ((got = read(pipes[i], buffer, sizeof buffer)) > 0) {
            all.append(buffer, static_cast<size_t>(got));
        }
        close(pipes[i]);
        int status = 0;
        waitpid(children[i], &status, 0);
        EXPECT_TRUE(WIFEXITED(status) && WEXITSTATUS(status) == 0);
    }
    ASSERT_EQ(all.find("error"), std::string::npos) << all;
    std::map<std::string, int> passedUnits;
    int sessions = 0;
    for (size_t start = 0, end = 0; (end = all.find('\n', start)) != std::string::npos;
         start = end + 1) {
        const std::string line = all.substr(start, end - start);
        passedUnits[line.substr(0, 8)] += line.back() == 'P' ? 1 : 0;
        ++sessions;
    }
    ASSERT_EQ(sessions, kStations * kUnits);
    // No value went to two passed units, and the passed units hold exactly the lowest values,
    // without a gap: every failed unit's value was taken again.
    std::set<std::string> used;
    for (const auto& [value, count] : passedUnits) {
        EXPECT_LE(count, 1) << value << " went to " << count << " passed units";
        if (count == 1) {
            used.insert(value);
        }
    }
    // What is left: values given back by failed units, then the counter's fresh value.
    std::set<std::string> givenBack;
    std::string value;
    for (;;) {
        ASSERT_TRUE(m_store->TakeSerial(counter, value).ok());
        if (passedUnits.count(value) == 0) {
            break;
        }
        EXPECT_EQ(used.count(value), 0u) << value << " was handed out again after it passed";
        givenBack.insert(value);
    }
    const uint64_t next = *ParseSerial(value);
    EXPECT_EQ(next, 0x1000u + 2 * (used.size() + givenBack.size()));
    for (uint64_t v = 0x1000; v < next; v += 2) {
        EXPECT_EQ(used.count(SerialText(v, 8)) + givenBack.count(SerialText(v, 8)), 1u)
            << SerialText(v, 8) << " was skipped";
    }
}

INSTANTIATE_TEST_SUITE_P(Records, StoreContract,
                         testing::Values(Backend::kSqlite, Backend::kPostgres), BackendName);

// A database of either kind, set up with SQL by the test itself, never through a store.
class RawDatabase {
public:
    RawDatabase(Backend backend, const TempFolder& folder, PgServer* server) : m_backend(backend) {
        if (backend == Backend::kSqlite) {
            m_location = folder.Path("production.db");
            return;
        }
        static std::atomic<int> made{0};
        const std::string name =
            "schema_" + std::to_string(::getpid()) + "_" + std::to_string(made++);
        Run(server->Uri(), "CREATE DATABASE " + name);
        m_location = server->Uri();
        m_location.replace(m_location.find("/postgres?"), 10, "/" + name + "?");
    }

    const std::string& Location() const { return m_location; }

    // Runs SQL; the error's text, empty when it ran.
    std::string Exec(const std::string& sql) const {
        if (m_backend == Backend::kPostgres) {
            return Run(m_location, sql);
        }
        sqlite3* db = nullptr;
        sqlite3_open(m_location.c_str(), &db);
        char* error = nullptr;
        const int rc = sqlite3_exec(db, sql.c_str(), nullptr, nullptr, &error);
        std::string message = rc == SQLITE_OK ? "" : (error != nullptr ? error : "failed");
        sqlite3_free(error);
        sqlite3_close(db);
        return message;
    }

    // The first value of the first row, "(none)" when there is no row.
    std::string Scalar(const std::string& sql) const {
        std::string value = "(none)";
        if (m_backend == Backend::kPostgres) {
            PGconn* connection = PQconnectdb(m_location.c_str());
            PGresult* result = PQexec(connection, sql.c_str());
            if (PQresultStatus(result) == PGRES_TUPLES_OK && PQntuples(result) > 0) {
                value = PQgetvalue(result, 0, 0);
            }
            PQclear(result);
            PQfinish(connection);
            return value;
        }
        sqlite3* db = nullptr;
        sqlite3_open(m_location.c_str(), &db);
        sqlite3_stmt* statement = nullptr;
        if (sqlite3_prepare_v2(db, sql.c_str(), -1, &statement, nullptr) == SQLITE_OK &&
            sqlite3_step(statement) == SQLITE_ROW) {
            value = reinterpret_cast<const char*>(sqlite3_column_text(statement, 0));
        }
        sqlite3_finalize(statement);
        sqlite3_close(db);
        return value;
    }

    std::string Version() const { return Scalar("SELECT version FROM schema_version"); }

    // How many tables, or only those of one name; how many indexes of a name.
    int Tables(const std::string& name = "") const {
        const std::string only = name.empty() ? "" : " AND " + NameColumn() + " = '" + name + "'";
        return std::stoi(
            m_backend == Backend::kPostgres
                ? Scalar("SELECT count(*) FROM information_schema.tables WHERE "
                         "table_schema = 'public'" +
                         only)
                : Scalar("SELECT count(*) FROM sqlite_master WHERE type = 'table'" + only));
    }
    int Indexes(const std::string& name) const {
        return std::stoi(
            m_backend == Backend::kPostgres
                ? Scalar("SELECT count(*) FROM pg_indexes WHERE indexname = '" + name + "'")
                : Scalar("SELECT count(*) FROM sqlite_master WHERE type = 'index' "
                         "AND name = '" +
                         name + "'"));
    }
    bool HasColumn(const std::string& table, const std::string& column) const {
        return Scalar(m_backend == Backend::kPostgres
                          ? "SELECT count(*) FROM information_schema.columns WHERE table_name = '" +
                                table + "' AND column_name = '" + column + "'"
                          : "SELECT count(*) FROM pragma_table_info('" + table +
                                "') WHERE name = '" + column + "'") != "0";
    }

    std::unique_ptr<RecordStore> Open(std::string& error) const {
        return OpenRecordStore(m_location, error, &OpenPostgresStore);
    }

    // The first schema step as this kind of database takes it: version 1 as the first release
    // made it.
    std::string FirstVersion() const {
        return std::string(m_backend == Backend::kPostgres ? kPostgresSchemaSteps[0]
                                                           : kSqliteSchemaSteps[0]) +
               "UPDATE schema_version SET version = 1;";
    }

private:
    std::string NameColumn() const {
        return m_backend == Backend::kPostgres ? "table_name" : "name";
    }

    static std::string Run(const std::string& uri, const std::string& sql) {
        PGconn* connection = PQconnectdb(uri.c_str());
        PGresult* result = PQexec(connection, sql.c_str());
        const bool ok = PQresultStatus(result) == PGRES_COMMAND_OK;
        std::string message = ok ? "" : PQerrorMessage(connection);
        if (!ok && message.empty()) {
            message = "failed";
        }
        PQclear(result);
        PQfinish(connection);
        return message;
    }

    Backend m_backend;
    std::string m_location;
};

class StoreSchema : public testing::TestWithParam<Backend> {
protected:
    void SetUp() override {
        PgServer* server = nullptr;
        if (GetParam() == Backend::kPostgres) {
            const std::string missing = PgServer::Missing();
            if (!missing.empty()) {
                GTEST_SKIP() << missing;
            }
            std::string why;
            server = SharedServer(why);
            ASSERT_NE(server, nullptr) << why;
        }
        m_db = std::make_unique<RawDatabase>(GetParam(), m_folder, server);
    }

    // Sets the database up with `sql`, failing the test when it does not run.
    void Make(const std::string& sql) const {
        const std::string error = m_db->Exec(sql);
        ASSERT_EQ(error, "") << sql;
    }

    TempFolder m_folder;
    std::unique_ptr<RawDatabase> m_db;
};

TEST_P(StoreSchema, ANewDatabaseIsMadeAtTheCurrentVersion) {
    std::string error;
    ASSERT_NE(m_db->Open(error), nullptr) << error;
    EXPECT_EQ(m_db->Version(), std::to_string(kSchemaVersion));
}

TEST_P(StoreSchema, ANewerSchemaIsRefusedNamingBothVersions) {
    Make(
        "CREATE TABLE schema_version (version INTEGER);"
        "INSERT INTO schema_version VALUES (9);");
    std::string error;
    EXPECT_EQ(m_db->Open(error), nullptr);
    EXPECT_NE(error.find("version 9"), std::string::npos) << error;
    EXPECT_NE(error.find("up to " + std::to_string(kSchemaVersion)), std::string::npos) << error;
    EXPECT_EQ(m_db->Version(), "9");
    EXPECT_EQ(m_db->Tables(), 1);
}

struct DamagedVersion {
    const char* name;
    const char* column;  // the type of schema_version's column
    const char* rows;    // what it holds
    const char* sqliteSays;
    const char* postgresSays;
};

// One damaged database must not crash every station that opens it: its version is refused,
// never used as a step number (-100 once picked migration text from before the list,
// -100000000 crashed), and nothing in the database changes.
TEST_P(StoreSchema, ADamagedSchemaVersionIsRefusedAndLeftAsItIs) {
    const DamagedVersion cases[] = {
        {"negative", "BIGINT", "(-100)", "\"-100\"", "\"-100\""},
        {"huge negative", "BIGINT", "(-100000000)", "\"-100000000\"", "\"-100000000\""},
        {"beyond an int", "BIGINT", "(4294967302)", "\"4294967302\"", "\"4294967302\""},
        {"not a number", "TEXT", "('six')", "\"six\"", "\"six\""},
        {"twice", "BIGINT", "(6), (6)", "2 rows instead of one", "2 rows instead of one"},
        {"twice apart", "BIGINT", "(6), (3)", "2 rows instead of one", "2 rows instead of one"},
        {"none", "BIGINT", "", "schema_version table is empty", "0 rows instead of one"},
    };
    for (const DamagedVersion& c : cases) {
        SCOPED_TRACE(c.name);
        const char* says = GetParam() == Backend::kSqlite ? c.sqliteSays : c.postgresSays;
        TempFolder folder;
        PgServer* server = nullptr;
        if (GetParam() == Backend::kPostgres) {
            std::string why;
            server = SharedServer(why);
        }
        const RawDatabase db(GetParam(), folder, server);
        std::string sql = std::string("CREATE TABLE schema_version (version ") + c.column + ");";
        if (*c.rows != 0) {
            sql += std::string("INSERT INTO schema_version VALUES ") + c.rows + ";";
        }
        ASSERT_EQ(db.Exec(sql), "");
        const std::string before = db.Scalar("SELECT count(*) FROM schema_version");
        const auto size = GetParam() == Backend::kSqlite ? std::filesystem::file_size(db.Location())
                                                         : std::uintmax_t{0};
        std::string error;
        EXPECT_EQ(db.Open(error), nullptr);
        EXPECT_NE(error.find(says), std::string::npos) << error;
        if (GetParam() == Backend::kSqlite) {
            EXPECT_NE(error.find("production.db"), std::string::npos) << error;
            EXPECT_EQ(std::filesystem::file_size(db.Location()), size);
        }
        EXPECT_EQ(db.Tables(), 1);
        EXPECT_EQ(db.Scalar("SELECT count(*) FROM schema_version"), before);
    }
}

// A database of version 1 with a record in it, as the first release wrote it.
TEST_P(StoreSchema, AnOlderSchemaIsMigratedAndKeepsItsRecords) {
    Make(m_db->FirstVersion() +
         "INSERT INTO unit_record VALUES ('k1', '2026-01-01T00:00:00.000Z', 'st', '1-1:1.0', "
         "'KR8M454', 'fw.KR8', 'ab', 17, '00.01.00.00', '0042', 'passed', '', 4.5);");
    std::string error;
    auto store = m_db->Open(error);
    ASSERT_NE(store, nullptr) << error;
    EXPECT_EQ(m_db->Version(), std::to_string(kSchemaVersion));
    std::vector<UnitRecord> records;
    ASSERT_TRUE(store->Query(Filter({{&RecordFilter::serial, "0042"}}), records).ok());
    ASSERT_EQ(records.size(), 1u);
    EXPECT_EQ(records[0].wordSum, 17);
    EXPECT_DOUBLE_EQ(records[0].durationSeconds, 4.5);
    if (GetParam() == Backend::kSqlite) {
        std::vector<UnitRecord> pending;
        ASSERT_TRUE(static_cast<SqliteStore&>(*store).Pending(pending).ok());
        EXPECT_TRUE(pending.empty()) << "a migrated record is not waiting to be sent";
    }
    store.reset();
    // Opening again finds it current and changes nothing.
    ASSERT_NE(m_db->Open(error), nullptr) << error;
    EXPECT_EQ(m_db->Version(), std::to_string(kSchemaVersion));
}

// A migration is one transaction: one that fails at any step leaves the database as it was, its
// version, its tables and columns, and its records; the steps before the failing one are undone.
TEST_P(StoreSchema, AMigrationThatFailsChangesNothing) {
    const struct {
        const char* name;
        int failingStep;
        const char* index;  // made beforehand with the name the failing step gives its own
    } cases[] = {
        {"at step 2", 2, "unit_record_serial"},
        {"at step 5", 5, "unit_record_started"},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        TempFolder folder;
        PgServer* server = nullptr;
        if (GetParam() == Backend::kPostgres) {
            std::string why;
            server = SharedServer(why);
        }
        const RawDatabase db(GetParam(), folder, server);
        ASSERT_EQ(db.Exec(db.FirstVersion() + "CREATE INDEX " + c.index +
                          " ON unit_record (chip);"
                          "INSERT INTO unit_record VALUES ('k1', '2026-01-01T00:00:00.000Z', "
                          "'st', '1-1:1.0', 'KR8M454', 'fw.KR8', 'ab', 17, '00.01.00.00', "
                          "'0042', 'passed', '', 4.5);"),
                  "");
        std::string error;
        EXPECT_EQ(db.Open(error), nullptr);
        EXPECT_NE(error.find("version " + std::to_string(c.failingStep)), std::string::npos)
            << error;
        EXPECT_EQ(db.Version(), "1");
        EXPECT_EQ(db.Tables(), 2) << "schema_version and unit_record only";
        EXPECT_EQ(db.Tables("serial_counter"), 0);
        EXPECT_EQ(db.Indexes("unit_record_time"), 0);
        EXPECT_FALSE(db.HasColumn("unit_record", "counter_key"));
        EXPECT_FALSE(db.HasColumn("unit_record", "owner"));
        EXPECT_EQ(db.Scalar("SELECT serial FROM unit_record"), "0042");
    }
}

INSTANTIATE_TEST_SUITE_P(Records, StoreSchema,
                         testing::Values(Backend::kSqlite, Backend::kPostgres), BackendName);

}  // namespace
}  // namespace dorvel::test
