// The line's database: a real PostgreSQL server, made by the test in a private folder, lost and
// back, or not there. Its schema versions are tested with SQLite's, in record_store_test.cpp.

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

    PgServer m_server;
};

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
