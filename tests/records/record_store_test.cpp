// What every record store must do, run against the SQLite file and a real PostgreSQL server.

#include <gtest/gtest.h>

#include <sys/wait.h>
#include <unistd.h>

#include <map>
#include <memory>
#include <set>
#include <string>
#include <vector>

#include "pg_server.h"
#include "records/postgres_store.h"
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
                         testing::Values(Backend::kSqlite, Backend::kPostgres),
                         [](const testing::TestParamInfo<Backend>& row) {
                             return row.param == Backend::kSqlite ? "Sqlite" : "Postgres";
                         });

}  // namespace
}  // namespace dorvel::test
