// The station's own file: WAL mode, files and folders it cannot use. Its schema versions are
// tested with PostgreSQL's, in record_store_test.cpp.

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

// Bytes that are no SQLite file at all: refused with a clear message, and left alone.
TEST(SqliteRefuses, AFileThatIsNotADatabase) {
    TempFolder folder;
    const std::string path = folder.Path("production.db");
    std::ofstream(path, std::ios::binary) << std::string(8192, 'x');
    std::string error;
    EXPECT_EQ(OpenRecordStore(path, error), nullptr);
    EXPECT_NE(error.find("production.db"), std::string::npos) << error;
    EXPECT_NE(error.find("is not a records database"), std::string::npos) << error;
    EXPECT_EQ(std::filesystem::file_size(path), 8192u);
}

// Tables of another program, without a schema version: never taken over, nothing added. A records
// file is whatever path a user types, and a slip can name another program's file. A line's
// PostgreSQL database is made for it by an administrator and may hold other programs' tables
// beside ours, so that store adds its own and leaves the others alone.
TEST(SqliteRefuses, AnotherProgramsDatabase) {
    TempFolder folder;
    const std::string path = folder.Path("production.db");
    {
        sqlite3* db = nullptr;
        ASSERT_EQ(sqlite3_open(path.c_str(), &db), SQLITE_OK);
        ASSERT_EQ(
            sqlite3_exec(db, "CREATE TABLE customers (name TEXT);", nullptr, nullptr, nullptr),
            SQLITE_OK);
        sqlite3_close(db);
    }
    const auto before = std::filesystem::file_size(path);
    std::string error;
    EXPECT_EQ(OpenRecordStore(path, error), nullptr);
    EXPECT_NE(error.find("production.db"), std::string::npos) << error;
    EXPECT_NE(error.find("another program"), std::string::npos) << error;
    EXPECT_EQ(std::filesystem::file_size(path), before);
    EXPECT_EQ(Scalar(path, "SELECT count(*) FROM sqlite_master"), "1");
}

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
