// The line's database: a real PostgreSQL server, made by the test in a private folder.

#include <gtest/gtest.h>
#include <libpq-fe.h>

#include <filesystem>
#include <string>

#include "pg_server.h"
#include "records/postgres_store.h"
#include "records/record_store.h"
#include "records/schema.h"
#include "store_fixture.h"

namespace dorvel::test {
namespace {

class Postgres : public testing::Test {
protected:
    void SetUp() override {
        const std::string missing = PgServer::Missing();
        if (!missing.empty()) {
            GTEST_SKIP() << missing;
        }
        ASSERT_TRUE(m_server.Start()) << m_server.Error();
    }

    // A fresh database of the server, set up by `sql`; its connection text.
    std::string Database(const std::string& name, const std::string& sql) {
        Exec(m_server.Uri(), "CREATE DATABASE " + name);
        std::string uri = m_server.Uri();
        uri.replace(uri.find("/postgres?"), 10, "/" + name + "?");
        if (!sql.empty()) {
            Exec(uri, sql);
        }
        return uri;
    }

    static void Exec(const std::string& uri, const std::string& sql) {
        PGconn* connection = PQconnectdb(uri.c_str());
        PGresult* result = PQexec(connection, sql.c_str());
        const bool ok = PQresultStatus(result) == PGRES_COMMAND_OK;
        const std::string message = PQerrorMessage(connection);
        PQclear(result);
        PQfinish(connection);
        ASSERT_TRUE(ok) << message;
    }

    PgServer m_server;
};

TEST_F(Postgres, ANewerSchemaIsRefusedNamingBothVersions) {
    const std::string uri = Database("newer",
                                     "CREATE TABLE schema_version (version INTEGER);"
                                     "INSERT INTO schema_version VALUES (9);");
    std::string error;
    EXPECT_EQ(OpenRecordStore(uri, error, &OpenPostgresStore), nullptr);
    EXPECT_NE(error.find("version 9"), std::string::npos) << error;
    EXPECT_NE(error.find("up to " + std::to_string(kSchemaVersion)), std::string::npos) << error;
}

// One damaged shared database must not crash every station: its version is refused, never used
// as a step number, and nothing in the database changes.
TEST_F(Postgres, ADamagedSchemaVersionIsRefusedAndLeftAsItIs) {
    const struct {
        const char* name;
        const char* rows;
        const char* says;
    } cases[] = {
        {"negative", "INSERT INTO schema_version VALUES (-100);", "\"-100\""},
        {"hugenegative", "INSERT INTO schema_version VALUES (-100000000);", "\"-100000000\""},
        {"beyondint", "INSERT INTO schema_version VALUES (4294967302);", "\"4294967302\""},
        {"twice", "INSERT INTO schema_version VALUES (6), (6);", "2 rows instead of one"},
        {"none", "", "0 rows instead of one"},
    };
    for (const auto& c : cases) {
        const std::string uri = Database(
            c.name, std::string("CREATE TABLE schema_version (version BIGINT NOT NULL);") + c.rows);
        std::string error;
        EXPECT_EQ(OpenRecordStore(uri, error, &OpenPostgresStore), nullptr) << c.name;
        EXPECT_NE(error.find(c.says), std::string::npos) << c.name << ": " << error;
        // Nothing was created beside it.
        PGconn* connection = PQconnectdb(uri.c_str());
        PGresult* tables = PQexec(connection,
                                  "SELECT count(*) FROM information_schema.tables WHERE "
                                  "table_schema = 'public'");
        EXPECT_STREQ(PQgetvalue(tables, 0, 0), "1") << c.name;
        PQclear(tables);
        PQfinish(connection);
    }
}

TEST_F(Postgres, AnOlderSchemaIsMigratedAndKeepsItsRecords) {
    const std::string uri =
        Database("older", std::string(kPostgresSchemaSteps[0]) +
                              "UPDATE schema_version SET version = 1;"
                              "INSERT INTO unit_record VALUES ('k1', '2026-01-01T00:00:00.000Z', "
                              "'st', '1-1:1.0', 'KR8M454', 'fw.KR8', 'ab', 17, '00.01.00.00', "
                              "'0042', 'passed', '', 4.5);");
    std::string error;
    auto store = OpenRecordStore(uri, error, &OpenPostgresStore);
    ASSERT_NE(store, nullptr) << error;
    std::vector<UnitRecord> records;
    ASSERT_TRUE(store->Query(Filter({{&RecordFilter::serial, "0042"}}), records).ok());
    ASSERT_EQ(records.size(), 1u);
    EXPECT_DOUBLE_EQ(records[0].durationSeconds, 4.5);
    // Opening again finds it current and changes nothing.
    ASSERT_NE(OpenRecordStore(uri, error, &OpenPostgresStore), nullptr) << error;
}

TEST_F(Postgres, AServerLostAndBackIsReportedThenUsedAgain) {
    std::string error;
    auto store = OpenRecordStore(m_server.Uri(), error, &OpenPostgresStore);
    ASSERT_NE(store, nullptr) << error;
    ASSERT_TRUE(store->Write(SampleRecord(1)).ok());

    ASSERT_TRUE(m_server.Stop()) << m_server.Error();
    const ConfigResult lost = store->Write(SampleRecord(2));
    EXPECT_FALSE(lost.ok());
    EXPECT_NE(lost.message().find("Records database postgresql://postgres@/postgres"),
              std::string::npos)
        << lost.message();
    const ConfigResult check = store->Check();
    EXPECT_FALSE(check.ok());
    EXPECT_NE(check.message().find("cannot reach it"), std::string::npos) << check.message();

    ASSERT_TRUE(m_server.Restart()) << m_server.Error();
    ASSERT_TRUE(store->Check().ok());
    ASSERT_TRUE(store->Write(SampleRecord(2)).ok());
    std::vector<UnitRecord> records;
    ASSERT_TRUE(store->Query({}, records).ok());
    EXPECT_EQ(records.size(), 2u);
}

TEST(PostgresUnreachable, NamesTheServerWithoutItsPassword) {
    std::string error;
    EXPECT_EQ(OpenRecordStore("postgresql://line:secret@/records?host=/nonexistent-dorvel", error,
                              &OpenPostgresStore),
              nullptr);
    EXPECT_NE(error.find("cannot connect"), std::string::npos) << error;
    EXPECT_EQ(error.find("secret"), std::string::npos) << error;
    EXPECT_NE(error.find("postgresql://line@/records"), std::string::npos) << error;
}

// A program linked without the PostgreSQL client says so instead of treating the text as a file.
TEST(PostgresMissing, AProgramWithoutTheClientRefusesALineDatabase) {
    std::string error;
    EXPECT_EQ(OpenRecordStore("postgresql://line@db/records", error), nullptr);
    EXPECT_NE(error.find("built without PostgreSQL"), std::string::npos) << error;
    EXPECT_FALSE(std::filesystem::exists("postgresql:"));
}

}  // namespace
}  // namespace dorvel::test
