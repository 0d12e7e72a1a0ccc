// The station's own file: its schema versions, and files and folders it cannot use.

#include <gtest/gtest.h>
#include <sqlite3.h>
#include <sys/resource.h>
#include <sys/stat.h>
#include <sys/wait.h>
#include <unistd.h>

#include <csignal>
#include <cstdio>
#include <filesystem>
#include <fstream>

#include "records/record_store.h"
#include "records/schema.h"
#include "records/sqlite_store.h"
#include "store_fixture.h"

namespace dorvel::test {
namespace {

void Exec(const std::string& path, const std::string& sql) {
    sqlite3* db = nullptr;
    ASSERT_EQ(sqlite3_open(path.c_str(), &db), SQLITE_OK);
    char* error = nullptr;
    const int rc = sqlite3_exec(db, sql.c_str(), nullptr, nullptr, &error);
    const std::string message = error != nullptr ? error : "";
    sqlite3_free(error);
    sqlite3_close(db);
    ASSERT_EQ(rc, SQLITE_OK) << message;
}

std::string Scalar(const std::string& path, const std::string& sql) {
    sqlite3* db = nullptr;
    sqlite3_open(path.c_str(), &db);
    sqlite3_stmt* statement = nullptr;
    std::string value = "(none)";
    if (sqlite3_prepare_v2(db, sql.c_str(), -1, &statement, nullptr) == SQLITE_OK &&
        sqlite3_step(statement) == SQLITE_ROW) {
        value = reinterpret_cast<const char*>(sqlite3_column_text(statement, 0));
    }
    sqlite3_finalize(statement);
    sqlite3_close(db);
    return value;
}

TEST(SqliteSchema, ANewFileIsInWalModeAtTheCurrentVersion) {
    TempFolder folder;
    const std::string path = folder.Path("production.db");
    std::string error;
    ASSERT_NE(OpenRecordStore(path, error), nullptr) << error;
    EXPECT_EQ(Scalar(path, "PRAGMA journal_mode"), "wal");
    EXPECT_EQ(Scalar(path, "SELECT version FROM schema_version"), std::to_string(kSchemaVersion));
}

// Stations that start at once on a line's new file: one turns it to WAL mode while the others
// read it as it was. Each waits for the others, as a writer waits for another writer, instead of
// failing with "database is locked". The stations are processes, as on a line, released together.
TEST(SqliteSchema, ANewFileOpenedByManyStationsAtOnceIsOpenedByEach) {
    constexpr int kRounds = 20;
    constexpr int kStations = 6;
    TempFolder folder;
    for (int round = 0; round < kRounds; ++round) {
        const std::string path = folder.Path("line-" + std::to_string(round) + ".db");
        int gate[2];
        ASSERT_EQ(pipe(gate), 0);
        std::vector<pid_t> stations;
        for (int s = 0; s < kStations; ++s) {
            const pid_t pid = fork();
            if (pid == 0) {
                close(gate[1]);
                char released;
                (void)!read(gate[0], &released, 1);  // returns at the parent's close
                std::string error;
                const bool opened = SqliteStore::Open(path, error) != nullptr;
                if (!opened) {
                    std::fprintf(stderr, "%s\n", error.c_str());
                }
                _exit(opened ? 0 : 1);
            }
            stations.push_back(pid);
        }
        close(gate[0]);
        close(gate[1]);
        int failed = 0;
        for (const pid_t pid : stations) {
            int status = 0;
            waitpid(pid, &status, 0);
            failed += !WIFEXITED(status) || WEXITSTATUS(status) != 0;
        }
        ASSERT_EQ(failed, 0) << "round " << round << ": stations could not open the new file";
        EXPECT_EQ(Scalar(path, "PRAGMA journal_mode"), "wal");
    }
}

// A file of version 1, with a record in it, as the first release wrote it.
TEST(SqliteSchema, AnOlderFileIsMigratedAndKeepsItsRecords) {
    TempFolder folder;
    const std::string path = folder.Path("production.db");
    Exec(path, std::string(kSqliteSchemaSteps[0]) +
                   "UPDATE schema_version SET version = 1;"
                   "INSERT INTO unit_record VALUES ('k1', '2026-01-01T00:00:00.000Z', 'st', "
                   "'1-1:1.0', 'KR8M454', 'fw.KR8', 'ab', 17, '00.01.00.00', '0042', 'passed', "
                   "'', 4.5);");
    std::string error;
    auto store = SqliteStore::Open(path, error);
    ASSERT_NE(store, nullptr) << error;
    EXPECT_EQ(Scalar(path, "SELECT version FROM schema_version"), std::to_string(kSchemaVersion));
    std::vector<UnitRecord> records;
    ASSERT_TRUE(store->Query(Filter({{&RecordFilter::serial, "0042"}}), records).ok());
    ASSERT_EQ(records.size(), 1u);
    EXPECT_EQ(records[0].wordSum, 17);
    std::vector<UnitRecord> pending;
    ASSERT_TRUE(store->Pending(pending).ok());
    EXPECT_TRUE(pending.empty()) << "a migrated record is not waiting to be sent";
}

// A migration that fails half way leaves the file as it was: its version and its records.
TEST(SqliteSchema, AMigrationThatFailsChangesNothing) {
    TempFolder folder;
    const std::string path = folder.Path("production.db");
    // Version 1 with an index already named as version 2 names one: step 2 fails on it.
    Exec(path, std::string(kSqliteSchemaSteps[0]) +
                   "UPDATE schema_version SET version = 1;"
                   "CREATE INDEX unit_record_serial ON unit_record (chip);");
    std::string error;
    EXPECT_EQ(SqliteStore::Open(path, error), nullptr);
    EXPECT_NE(error.find("version 2"), std::string::npos) << error;
    EXPECT_EQ(Scalar(path, "SELECT version FROM schema_version"), "1");
    EXPECT_EQ(Scalar(path,
                     "SELECT count(*) FROM pragma_table_info('unit_record') "
                     "WHERE name = 'pending'"),
              "0");
}

struct RefusedCase {
    const char* name;
    std::string content;  // the file's bytes before the open; SQL when sql is set
    bool sql;
    std::vector<std::string> says;  // parts of the message
};

class SqliteRefuses : public testing::TestWithParam<RefusedCase> {};

TEST_P(SqliteRefuses, AFileItCannotUseWithAClearMessageAndLeavesItAlone) {
    const RefusedCase& c = GetParam();
    TempFolder folder;
    const std::string path = folder.Path("production.db");
    if (c.sql) {
        Exec(path, c.content);
    } else {
        std::ofstream(path, std::ios::binary) << c.content;
    }
    const auto before = std::filesystem::file_size(path);
    std::string error;
    EXPECT_EQ(OpenRecordStore(path, error), nullptr);
    for (const std::string& part : c.says) {
        EXPECT_NE(error.find(part), std::string::npos) << error;
    }
    EXPECT_EQ(std::filesystem::file_size(path), before);
}

INSTANTIATE_TEST_SUITE_P(
    Records, SqliteRefuses,
    testing::Values(RefusedCase{"NotADatabase",
                                std::string(8192, 'x'),
                                false,
                                {"production.db", "is not a records database"}},
                    RefusedCase{"AnotherProgramsDatabase",
                                "CREATE TABLE customers (name TEXT);",
                                true,
                                {"production.db", "another program"}},
                    RefusedCase{
                        "NewerSchema",
                        "CREATE TABLE schema_version (version INTEGER);"
                        "INSERT INTO schema_version VALUES (7);",
                        true,
                        {"production.db", "version 7", "up to " + std::to_string(kSchemaVersion)}},
                    // A damaged version is no step number: -100 picked migration text from
                    // before the list, -100000000 crashed.
                    RefusedCase{"NegativeSchemaVersion",
                                "CREATE TABLE schema_version (version INTEGER);"
                                "INSERT INTO schema_version VALUES (-100);",
                                true,
                                {"production.db", "damaged", "\"-100\""}},
                    RefusedCase{"HugeNegativeSchemaVersion",
                                "CREATE TABLE schema_version (version INTEGER);"
                                "INSERT INTO schema_version VALUES (-100000000);",
                                true,
                                {"production.db", "damaged", "\"-100000000\""}},
                    RefusedCase{"SchemaVersionBeyondAnInt",
                                "CREATE TABLE schema_version (version INTEGER);"
                                "INSERT INTO schema_version VALUES (4294967302);",
                                true,
                                {"production.db", "damaged", "\"4294967302\""}},
                    RefusedCase{"SchemaVersionNotANumber",
                                "CREATE TABLE schema_version (version INTEGER);"
                                "INSERT INTO schema_version VALUES ('six');",
                                true,
                                {"production.db", "damaged", "\"six\""}},
                    RefusedCase{"SchemaVersionMissing",
                                "CREATE TABLE schema_version (version INTEGER);",
                                true,
                                {"production.db", "schema_version table is empty"}}),
    [](const testing::TestParamInfo<RefusedCase>& row) { return std::string(row.param.name); });

TEST(SqliteFolder, AReadOnlyFolderIsRefusedWithItsReason) {
    TempFolder folder;
    chmod(folder.Path().c_str(), 0555);
    const std::string path = folder.Path("production.db");
    const std::string error = InChild(true, [&] {
        std::string message;
        return OpenRecordStore(path, message) == nullptr ? message : std::string("opened");
    });
    EXPECT_NE(error.find(path), std::string::npos) << error;
    EXPECT_NE(error.find("Permission denied"), std::string::npos) << error;
}

// Reading the records needs only read access: a report run by another user, a file on a
// read-only share. Nothing is created or changed beside the file.
TEST(SqliteReading, AReadOnlyFileInAReadOnlyFolderIsReadByAnotherUser) {
    TempFolder folder;
    const std::string path = folder.Path("production.db");
    {
        std::string error;
        auto store = OpenRecordStore(path, error);
        ASSERT_NE(store, nullptr) << error;
        ASSERT_TRUE(store->Write(SampleRecord(1)).ok());
        ASSERT_TRUE(store->Write(SampleRecord(2)).ok());
    }
    const auto before = std::filesystem::file_size(path);
    chmod(path.c_str(), 0444);
    chmod(folder.Path().c_str(), 0555);
    const std::string read = InChild(true, [&] {
        std::string message;
        auto store = OpenRecordStoreToRead(path, message);
        if (!store) {
            return "refused: " + message;
        }
        std::vector<UnitRecord> records;
        const ConfigResult queried = store->Query({}, records);
        return queried.ok() ? std::to_string(records.size()) + " records"
                            : "query: " + queried.message();
    });
    chmod(folder.Path().c_str(), 0755);
    EXPECT_EQ(read, "2 records");
    EXPECT_EQ(std::filesystem::file_size(path), before);
}

TEST(SqliteReading, AFileThatIsNotThereIsRefusedAndNotCreated) {
    TempFolder folder;
    const std::string path = folder.Path("typo.db");
    std::string error;
    EXPECT_EQ(OpenRecordStoreToRead(path, error), nullptr);
    EXPECT_NE(error.find("no such file"), std::string::npos) << error;
    EXPECT_FALSE(std::filesystem::exists(path));
}

// A full disk, made with the file size limit: the open or the write fails with its reason, the
// program goes on, and what was stored before stays readable.
TEST(SqliteFull, AWriteBeyondTheFileSizeLimitFailsAndKeepsTheOldRecords) {
    TempFolder folder;
    const std::string path = folder.Path("production.db");
    {
        std::string error;
        auto store = OpenRecordStore(path, error);
        ASSERT_NE(store, nullptr) << error;
        ASSERT_TRUE(store->Write(SampleRecord(1)).ok());
    }
    const std::string full = InChild(false, [&] {
        std::signal(SIGXFSZ, SIG_IGN);
        const rlimit limit{1024, 1024};
        setrlimit(RLIMIT_FSIZE, &limit);
        std::string message;
        auto store = OpenRecordStore(path, message);
        if (!store) {
            return "open: " + message;
        }
        UnitRecord big = SampleRecord(2);
        big.failingLine = std::string(20000, 'f');
        const ConfigResult written = store->Write(big);
        return written.ok() ? std::string("written") : "write: " + written.message();
    });
    EXPECT_NE(full.find("the disk is full or the file size limit is reached"), std::string::npos)
        << full;
    EXPECT_NE(full.find(path), std::string::npos) << full;

    const std::string fresh = InChild(false, [&] {
        std::signal(SIGXFSZ, SIG_IGN);
        const rlimit limit{1024, 1024};
        setrlimit(RLIMIT_FSIZE, &limit);
        std::string message;
        return OpenRecordStore(folder.Path("new.db"), message) == nullptr ? message
                                                                          : std::string("opened");
    });
    EXPECT_NE(fresh.find("the disk is full or the file size limit is reached"), std::string::npos)
        << fresh;

    std::string error;
    auto store = OpenRecordStore(path, error);
    ASSERT_NE(store, nullptr) << error;
    std::vector<UnitRecord> records;
    ASSERT_TRUE(store->Query({}, records).ok());
    ASSERT_EQ(records.size(), 1u);
    EXPECT_EQ(records[0].key, SampleRecord(1).key);
}

TEST(SqlitePending, RecordsWaitUntilMarkedSent) {
    TempFolder folder;
    std::string error;
    auto store = SqliteStore::Open(folder.Path("production.db"), error);
    ASSERT_NE(store, nullptr) << error;
    ASSERT_TRUE(store->Write(SampleRecord(1)).ok());
    ASSERT_TRUE(store->WritePending(SampleRecord(2)).ok());
    ASSERT_TRUE(store->WritePending(SampleRecord(3)).ok());
    std::vector<UnitRecord> pending;
    ASSERT_TRUE(store->Pending(pending).ok());
    ASSERT_EQ(pending.size(), 2u);
    EXPECT_EQ(pending[0].key, SampleRecord(2).key);
    ASSERT_TRUE(store->MarkSent(SampleRecord(2).key).ok());
    pending.clear();
    ASSERT_TRUE(store->Pending(pending).ok());
    ASSERT_EQ(pending.size(), 1u);
    EXPECT_EQ(pending[0].key, SampleRecord(3).key);
}

}  // namespace
}  // namespace dorvel::test
