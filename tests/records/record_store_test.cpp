// What every record store must do, run against the SQLite file and a real PostgreSQL server.

#include <gtest/gtest.h>

#include <memory>
#include <string>
#include <vector>

#include "pg_server.h"
#include "records/record_store.h"
#include "store_fixture.h"

namespace dorvel::test {
namespace {

enum class Backend { kSqlite, kPostgres };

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
            std::string why;
            PgServer* server = SharedServer(why);
            if (server == nullptr) {
                GTEST_SKIP() << "no PostgreSQL server: " << why;
            }
            location = server->Uri();
        }
        std::string error;
        m_store = OpenRecordStore(location, error);
        ASSERT_NE(m_store, nullptr) << error;
        // The server's database outlives a test: each test starts from no records.
        std::vector<UnitRecord> old;
        ASSERT_TRUE(m_store->Query({}, old).ok());
        m_before = old.size();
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
    size_t m_before = 0;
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

INSTANTIATE_TEST_SUITE_P(Records, StoreContract,
                         testing::Values(Backend::kSqlite, Backend::kPostgres),
                         [](const testing::TestParamInfo<Backend>& row) {
                             return row.param == Backend::kSqlite ? "Sqlite" : "Postgres";
                         });

}  // namespace
}  // namespace dorvel::test
