// A whole line taking serials from one counter: four stations programming at once, against one
// SQLite file and against a PostgreSQL server. Every station runs dorvel-isp-cli as a line's
// script does: a process per unit, or per gang of units.

#include <fcntl.h>
#include <gtest/gtest.h>
#include <signal.h>
#include <spawn.h>
#include <sys/wait.h>
#include <unistd.h>

#include <chrono>
#include <cstdlib>
#include <map>
#include <nlohmann/json.hpp>
#include <random>
#include <set>
#include <thread>

#include "cli_files.h"
#include "cli_process.h"
#include "pg_server.h"
#include "records/process_owner.h"
#include "records/sqlite_store.h"

extern char** environ;

namespace dorvel::test {
namespace {

constexpr int kStations = 4;
constexpr uint64_t kFirstSerial = 0x100;

// Units a station programs; DORVEL_LINE_UNITS changes it. The stations program on the
// simulator's fast clock, except the one killed at random moments: its sessions take real time
// (about 1.6 s a unit), so that its kills fall inside them.
int UnitsPerStation(int usual) {
    const char* units = std::getenv("DORVEL_LINE_UNITS");
    return units != nullptr && std::atoi(units) > 0 ? std::atoi(units) : usual;
}

struct Line {
    Line() {
        file = dir.Write("line/fw.bin", Pattern(0x2000, 3));
        dir.Write("line/fw.INI",
                  "[Rolling Code]\r\nAddress=0x3000\r\nWord_Length=1\r\nCount=00000100\r\n"
                  "Step=1\r\n");
        setenv("XDG_STATE_HOME", dir.Path("state").c_str(), 1);
    }
    std::vector<std::string> Program(const std::string& db, const std::string& station,
                                     const std::string& simulate) const {
        return {"program", "--chip",    "KR32M7x", "--file",    file,
                "--yes",   "--quiet",   simulate,  "--rolling", "--db",
                db,        "--station", station,   "--local",   dir.Path(station + ".db")};
    }
    Scratch dir;
    std::string file;
};

// The serials of the records, by result; "stopped" for the units of a station that died, which a
// later run of the station closed.
std::map<std::string, std::vector<uint64_t>> SerialsByResult(const std::string& db) {
    const ProcessRun run = RunCli({"records", "--db", db, "--json"});
    EXPECT_EQ(run.exitCode, 0) << Describe(run);
    std::map<std::string, std::vector<uint64_t>> serials;
    const nlohmann::json doc = ParseJson(run.out);
    for (const nlohmann::json& record : doc["records"]) {
        const bool stopped = record["failingLine"] == "station stopped before the unit's result";
        serials[stopped ? "stopped" : record["result"].get<std::string>()].push_back(
            std::stoull(record["serial"].get<std::string>(), nullptr, 16));
    }
    return serials;
}

// Starts the CLI with its output thrown away; SIGKILL after `killAfter` when it is set.
int RunKilled(const std::vector<std::string>& args, std::chrono::microseconds killAfter) {
    std::vector<std::string> line = {CliPath()};
    line.insert(line.end(), args.begin(), args.end());
    std::vector<char*> argv;
    for (std::string& arg : line) {
        argv.push_back(arg.data());
    }
    argv.push_back(nullptr);
    posix_spawn_file_actions_t actions;
    posix_spawn_file_actions_init(&actions);
    posix_spawn_file_actions_addopen(&actions, 1, "/dev/null", O_WRONLY, 0);
    posix_spawn_file_actions_addopen(&actions, 2, "/dev/null", O_WRONLY, 0);
    pid_t pid = 0;
    const int spawned = posix_spawn(&pid, argv[0], &actions, nullptr, argv.data(), environ);
    posix_spawn_file_actions_destroy(&actions);
    if (spawned != 0) {
        return -1;
    }
    std::this_thread::sleep_for(killAfter);
    kill(pid, SIGKILL);
    int status = 0;
    waitpid(pid, &status, 0);
    return status;
}

void ExpectNoRepeat(const std::vector<uint64_t>& values, const std::string& what) {
    const std::set<uint64_t> distinct(values.begin(), values.end());
    EXPECT_EQ(distinct.size(), values.size()) << what << " repeats a serial";
}

struct Backend {
    const char* name;
    bool postgres;
};

class LineSerials : public testing::TestWithParam<Backend> {
protected:
    void SetUp() override {
        if (!GetParam().postgres) {
            db = line.dir.Path("line.db");
            return;
        }
        const std::string missing = PgServer::Missing();
        if (!missing.empty()) {
            GTEST_SKIP() << missing;
        }
        server = std::make_unique<PgServer>();
        ASSERT_TRUE(server->Start()) << server->Error();
        db = server->Uri();
    }
    Line line;
    std::unique_ptr<PgServer> server;
    std::string db;
};

// Four stations, 50 units each, one session in ten failing: the passed units have distinct
// values and no gap; each failed unit's value went to a later unit. A station programs its units
// in gangs of ten, as a line with a hub does; each gang but its last has one unit that fails.
TEST_P(LineSerials, FourStationsAtOnceGetDistinctSerialsWithoutAGap) {
    constexpr int kGang = 10;
    const int units = UnitsPerStation(50);
    std::vector<std::thread> stations;
    std::atomic<int> unexpected{0};
    for (int s = 0; s < kStations; ++s) {
        stations.emplace_back([&, s] {
            const std::string station = "station-" + std::to_string(s);
            for (int passed = 0, gang = 0; passed < units; ++gang) {
                const int size = std::min(kGang, units - passed);
                // The last gang passes whole, so that every value given back is taken again.
                const bool fails = size == kGang && units - passed > kGang;
                std::string simulate = "--simulate=clock=fast,devices=" + std::to_string(size);
                if (fails) {
                    simulate += ",unit=" + std::to_string((gang + s) % kGang + 1) + ":refuse=0x05";
                }
                std::vector<std::string> args = line.Program(db, station, simulate);
                args.push_back("--all");
                const ProcessRun result = RunCli(args);
                if (result.exitCode != (fails ? 1 : 0)) {
                    ++unexpected;
                    ADD_FAILURE() << station << " gang " << gang << ": " << Describe(result);
                    return;
                }
                passed += size - (fails ? 1 : 0);
            }
        });
    }
    for (std::thread& station : stations) {
        station.join();
    }
    ASSERT_EQ(unexpected.load(), 0);

    std::map<std::string, std::vector<uint64_t>> serials = SerialsByResult(db);
    std::vector<uint64_t>& passed = serials["passed"];
    ASSERT_EQ(passed.size(), size_t(kStations * units));
    ExpectNoRepeat(passed, "the passed units");
    std::sort(passed.begin(), passed.end());
    EXPECT_EQ(passed.front(), kFirstSerial);
    EXPECT_EQ(passed.back(), kFirstSerial + passed.size() - 1) << "a gap among the passed units";
    EXPECT_FALSE(serials["failed"].empty());
    for (const uint64_t value : serials["failed"]) {
        EXPECT_TRUE(std::binary_search(passed.begin(), passed.end(), value))
            << std::hex << value << " of a failed unit was never given to a later unit";
    }
    EXPECT_TRUE(serials["started"].empty());
}

// One station is killed at random moments while three others program: no value is ever given to
// two units. A killed unit may leave its value taken (a gap) or a "started" record.
TEST_P(LineSerials, AStationKilledAtRandomNeverCausesARepeat) {
    const int kills = UnitsPerStation(6);
    const int unitsOfTheOthers = UnitsPerStation(4);
    std::vector<std::thread> stations;
    stations.emplace_back([&] {
        std::mt19937 random(std::random_device{}());
        // From before the database is opened to past the end of a session.
        std::uniform_int_distribution<int> after(0, 2000000);
        for (int k = 0; k < kills; ++k) {
            RunKilled(line.Program(db, "station-killed", "--simulate"),  // the real clock
                      std::chrono::microseconds(after(random)));
        }
    });
    for (int s = 1; s < kStations; ++s) {
        stations.emplace_back([&, s] {
            const std::string station = "station-" + std::to_string(s);
            for (int run = 0; run < unitsOfTheOthers; ++run) {
                const ProcessRun result =
                    RunCli(line.Program(db, station, "--simulate=clock=fast"));
                EXPECT_EQ(result.exitCode, 0) << Describe(result);
            }
        });
    }
    for (std::thread& station : stations) {
        station.join();
    }
    // A later run of the killed station closes its unfinished records.
    const ProcessRun after = RunCli(line.Program(db, "station-killed", "--simulate=clock=fast"));
    EXPECT_EQ(after.exitCode, 0) << Describe(after);

    std::map<std::string, std::vector<uint64_t>> serials = SerialsByResult(db);
    std::vector<uint64_t> held = serials["passed"];
    // A value that may be in a unit: one that passed, or one whose unit was cut off.
    held.insert(held.end(), serials["started"].begin(), serials["started"].end());
    held.insert(held.end(), serials["stopped"].begin(), serials["stopped"].end());
    // The station's last run found every unit its killed runs left unfinished.
    EXPECT_TRUE(serials["started"].empty());
    ExpectNoRepeat(held, "the units that may carry their serial");
    EXPECT_GE(serials["passed"].size(), size_t((kStations - 1) * unitsOfTheOthers + 1));
}

// A unit left "started" by a process of this station that has ended: `records` shows it as
// unfinished, and the station's next run records it as failed without giving its serial back.
TEST(LineDeadStation, ItsUnfinishedUnitIsClosedByItsNextRun) {
    Line line;
    const std::string db = line.dir.Path("line.db");
    ASSERT_EQ(RunCli(line.Program(db, "s9", "--simulate=clock=fast")).exitCode, 0);
    {
        std::string error;
        auto store = SqliteStore::Open(db, error);
        ASSERT_TRUE(store) << error;
        std::vector<UnitRecord> records;
        ASSERT_TRUE(store->Query({}, records).ok());
        ASSERT_EQ(records.size(), 1u);
        // The same unit as its station left it when killed: its process (this one's id with
        // another start time) is gone, its serial still taken.
        UnitRecord left = records[0];
        left.key += "-killed";
        left.serial = "00000101";
        left.result = "started";
        const std::string self = ThisProcessOwner();
        left.owner = self.substr(0, self.rfind('/') + 1) + "1";
        ASSERT_TRUE(store->Write(left).ok());
        SerialCounter counter;
        ASSERT_TRUE(ParseCounterKey(left.counterKey, counter));
        counter.digits = 8;  // the rest of the definition, as the INI gives it
        counter.step = 1;
        std::string value;
        ASSERT_TRUE(store->TakeSerial(counter, value).ok());
        ASSERT_EQ(value, "00000101");
    }
    const ProcessRun table = RunCli({"records", "--db", db, "--result", "started"});
    EXPECT_NE(table.out.find(" unfinished "), std::string::npos) << Describe(table);

    const ProcessRun next = RunCli(line.Program(db, "s9", "--simulate=clock=fast"));
    ASSERT_EQ(next.exitCode, 0) << Describe(next);
    std::map<std::string, std::vector<uint64_t>> serials = SerialsByResult(db);
    EXPECT_EQ(serials["stopped"], std::vector<uint64_t>{0x101});
    EXPECT_EQ(serials["passed"], (std::vector<uint64_t>{0x100, 0x102}));
    EXPECT_TRUE(serials["started"].empty());
}

INSTANTIATE_TEST_SUITE_P(Line, LineSerials,
                         testing::Values(Backend{"SQLite", false}, Backend{"PostgreSQL", true}),
                         [](const testing::TestParamInfo<Backend>& row) {
                             return std::string(row.param.name);
                         });

}  // namespace
}  // namespace dorvel::test
