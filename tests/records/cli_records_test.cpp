// dorvel-isp-cli keeping production records end to end: one record per unit, no unit programmed
// while its record has nowhere to go, the records read back with filters and a yield summary, and
// a line's database lost in the middle of a run.

#include <gtest/gtest.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <nlohmann/json.hpp>

#include "cli_files.h"
#include "cli_process.h"
#include "image/sha256.h"
#include "pg_server.h"

namespace dorvel::test {
namespace {

std::vector<std::string> Program(const std::string& file, std::vector<std::string> extra) {
    std::vector<std::string> args = {"program", "--chip", "KR32M7x", "--file", file, "--yes"};
    args.insert(args.end(), extra.begin(), extra.end());
    return args;
}

nlohmann::json Records(std::vector<std::string> args) {
    args.insert(args.begin(), "records");
    args.push_back("--json");
    const ProcessRun run = RunCli(args);
    EXPECT_EQ(run.exitCode, 0) << Describe(run);
    // The rows are under the document's one array: "records", or "summary" with --summary.
    const nlohmann::json doc = ParseJson(run.out);
    return doc.contains("summary") ? doc["summary"] : doc["records"];
}

std::string Count(const std::string& ini) {
    const std::string text = ReadText(ini);
    const size_t at = text.find("Count=");
    return text.substr(at + 6, text.find('\r', at) - at - 6);
}

// A 32-bit firmware with a rolling field, beside its companion INI.
struct Firmware {
    Firmware() {
        file = dir.Write("line/fw.bin", Pattern(0x2000, 9));
        ini = dir.Write("line/fw.INI",
                        "[Rolling Code]\r\nAddress=0x3000\r\nWord_Length=1\r\nCount=00000100\r\n"
                        "Step=1\r\n");
        db = dir.Path("production.db");
        // The default place of the records must never be the tester's own.
        setenv("XDG_STATE_HOME", dir.Path("state").c_str(), 1);
    }
    Scratch dir;
    std::string file;
    std::string ini;
    std::string db;
};

TEST(CliRecords, EachUnitGetsOneRecordWithItsFirmwareAndSerial) {
    Firmware fw;
    const ProcessRun run =
        RunCli(Program(fw.file, {"--simulate=clock=fast,devices=2", "--all", "--rolling", "--db",
                                 fw.db, "--station", "line3-a"}));
    ASSERT_EQ(run.exitCode, 0) << Describe(run);

    const nlohmann::json records = Records({"--db", fw.db});
    ASSERT_EQ(records.size(), 2u) << records.dump(2);
    std::string sha;
    ASSERT_TRUE(Sha256OfFile(fw.file, sha).ok());
    std::vector<uint8_t> image(kBufferSize, 0xFF);
    const std::vector<uint8_t> bytes = Pattern(0x2000, 9);
    std::copy(bytes.begin(), bytes.end(), image.begin());
    char wordSum[8];
    std::snprintf(wordSum, sizeof wordSum, "%04X", WordSumOf(image));
    std::set<std::string> ports;
    for (const nlohmann::json& record : records) {
        EXPECT_EQ(record["station"], "line3-a");
        EXPECT_EQ(record["chip"], "KR32M7x");
        EXPECT_EQ(record["firmware"], "fw.bin");
        EXPECT_EQ(record["firmwareSha256"], sha);
        EXPECT_EQ(record["wordSum"], wordSum);
        EXPECT_EQ(record["result"], "passed");
        EXPECT_EQ(record["failingLine"], "");
        EXPECT_NE(record["bootLoaderVersion"], "00.00.00.00");
        EXPECT_GT(record["durationSeconds"].get<double>(), 0.0);
        EXPECT_EQ(record["time"].get<std::string>().size(), 24u);
        ports.insert(record["port"].get<std::string>());
    }
    EXPECT_EQ(ports.size(), 2u);
    // The serials the units were given from the database's counter (the two units start at once:
    // either may be recorded first); the INI's Count seeded it and is kept past every value the
    // database gave.
    const std::set<std::string> serials = {records[0]["serial"], records[1]["serial"]};
    EXPECT_EQ(serials, (std::set<std::string>{"00000100", "00000101"}));
    EXPECT_EQ(Count(fw.ini), "00000102");
}

// The value of a unit that failed is the next unit's, and each value is the one programmed.
TEST(CliRecords, TheDatabasesCounterGivesAFailedUnitsSerialToTheNextUnit) {
    Firmware fw;
    const std::string trace = fw.dir.Path("trace.txt");
    auto program = [&](const std::string& simulate) {
        return RunCli(Program(fw.file, {simulate, "--rolling", "--db", fw.db, "--trace", trace}));
    };
    ASSERT_EQ(program("--simulate=clock=fast").exitCode, 0);
    EXPECT_NE(ReadText(trace).find(" W 00 01 00 00 FF"), std::string::npos);
    ASSERT_EQ(program("--simulate=clock=fast,refuse=0x05").exitCode, 1);
    ASSERT_EQ(program("--simulate=clock=fast").exitCode, 0);
    EXPECT_NE(ReadText(trace).find(" W 01 01 00 00 FF"), std::string::npos);
    ASSERT_EQ(program("--simulate=clock=fast").exitCode, 0);
    EXPECT_NE(ReadText(trace).find(" W 02 01 00 00 FF"), std::string::npos);

    std::vector<std::string> serials;
    for (const nlohmann::json& record : Records({"--db", fw.db})) {
        serials.push_back(record["serial"].get<std::string>() + " " +
                          record["result"].get<std::string>());
    }
    EXPECT_EQ(serials, (std::vector<std::string>{"00000100 passed", "00000101 failed",
                                                 "00000101 passed", "00000102 passed"}));
    EXPECT_EQ(Count(fw.ini), "00000103");
}

TEST(CliRecords, TheDefaultFileIsUnderXdgStateHomeAndNoRecordWritesNone) {
    Firmware fw;
    const std::string defaultDb = fw.dir.Path("state/dorvel-isp/production.db");
    ProcessRun run = RunCli(Program(fw.file, {"--simulate=clock=fast", "--no-record"}));
    ASSERT_EQ(run.exitCode, 0) << Describe(run);
    EXPECT_FALSE(std::filesystem::exists(defaultDb));

    run = RunCli(Program(fw.file, {"--simulate=clock=fast"}));
    ASSERT_EQ(run.exitCode, 0) << Describe(run);
    ASSERT_TRUE(std::filesystem::exists(defaultDb));
    EXPECT_EQ(Records({}).size(), 1u);
    // The station defaults to the host name.
    char host[256] = {};
    gethostname(host, sizeof host - 1);
    EXPECT_EQ(Records({})[0]["station"], host);
}

// A unit's serial finds its record, as a line looks up which firmware a unit got and when.
TEST(CliRecords, SerialFindsTheRecordsOfThatUnitOnly) {
    Firmware fw;
    const ProcessRun run = RunCli(Program(fw.file, {"--simulate=clock=fast,devices=3", "--all",
                                                    "--jobs", "1", "--rolling", "--db", fw.db}));
    ASSERT_EQ(run.exitCode, 0) << Describe(run);
    // One at a time, the units take 100, 101 and 102 in order.
    const nlohmann::json found = Records({"--db", fw.db, "--serial", "00000101"});
    ASSERT_EQ(found.size(), 1u) << found.dump(2);
    EXPECT_EQ(found[0]["serial"], "00000101");
    EXPECT_EQ(found[0]["port"], "sim-1.2:1.0");
    EXPECT_EQ(found[0]["firmware"], "fw.bin");
    EXPECT_EQ(found[0]["result"], "passed");
    EXPECT_EQ(found[0]["time"].get<std::string>().size(), 24u);
    EXPECT_TRUE(Records({"--db", fw.db, "--serial", "00000103"}).empty());
    // A part of a serial is no serial.
    EXPECT_TRUE(Records({"--db", fw.db, "--serial", "0000010"}).empty());

    const ProcessRun table = RunCli({"records", "--db", fw.db, "--serial", "00000101"});
    ASSERT_EQ(table.exitCode, 0) << Describe(table);
    const std::vector<std::string> lines = Lines(table.out);
    ASSERT_EQ(lines.size(), 2u) << table.out;  // the heading and the unit
    EXPECT_NE(lines[1].find("00000101"), std::string::npos) << table.out;
    EXPECT_NE(lines[1].find("fw.bin"), std::string::npos) << table.out;
    EXPECT_NE(lines[1].find(found[0]["time"].get<std::string>()), std::string::npos) << table.out;
}

// Without XDG_STATE_HOME the station's file is under the home folder, where `records` reads it.
TEST(CliRecords, WithoutXdgStateHomeTheFileIsUnderTheHomeFolder) {
    Firmware fw;
    const std::string home = fw.dir.Path("home");
    std::filesystem::create_directories(home);
    const char* homeBefore = std::getenv("HOME");
    const std::string savedHome = homeBefore != nullptr ? homeBefore : "";
    setenv("HOME", home.c_str(), 1);
    unsetenv("XDG_STATE_HOME");
    const ProcessRun run = RunCli(Program(fw.file, {"--simulate=clock=fast"}));
    const nlohmann::json records = Records({});
    setenv("HOME", savedHome.c_str(), 1);
    setenv("XDG_STATE_HOME", fw.dir.Path("state").c_str(), 1);

    ASSERT_EQ(run.exitCode, 0) << Describe(run);
    EXPECT_TRUE(std::filesystem::is_regular_file(home + "/.local/state/dorvel-isp/production.db"));
    EXPECT_FALSE(std::filesystem::exists(fw.dir.Path("state")));
    ASSERT_EQ(records.size(), 1u) << records.dump(2);
    EXPECT_EQ(records[0]["firmware"], "fw.bin");
}

struct Unusable {
    const char* name;
    std::function<std::vector<std::string>(Firmware&)> wrap;  // the command line around the CLI
    std::vector<std::string> says;
};

class CliUnusableStore : public testing::TestWithParam<Unusable> {};

// Nothing is programmed and the serial is not used: exit 4 with the reason.
TEST_P(CliUnusableStore, ProgramsNothingAndKeepsTheSerial) {
    const Unusable& c = GetParam();
    Firmware fw;
    std::vector<std::string> line = c.wrap(fw);
    const std::string trace = fw.dir.Path("trace.txt");
    const std::vector<std::string> args =
        Program(fw.file, {"--simulate=clock=fast", "--rolling", "--json", "--db", fw.db});
    line.insert(line.end(), args.begin(), args.end());
    const ProcessRun run = RunProcess(line[0], {line.begin() + 1, line.end()});
    EXPECT_EQ(run.exitCode, 4) << Describe(run);
    for (const std::string& part : c.says) {
        EXPECT_NE(run.err.find(part), std::string::npos) << Describe(run);
    }
    EXPECT_NE(run.err.find("Nothing programmed"), std::string::npos) << Describe(run);
    const nlohmann::json doc = ParseJson(run.out);
    EXPECT_EQ(doc["exit"], 4);
    EXPECT_TRUE(doc["devices"].empty()) << doc.dump(2);
    EXPECT_EQ(Count(fw.ini), "00000100");
}

INSTANTIATE_TEST_SUITE_P(
    Records, CliUnusableStore,
    testing::Values(Unusable{"NotADatabase",
                             [](Firmware& fw) {
                                 std::ofstream(fw.db) << std::string(5000, 'x');
                                 return std::vector<std::string>{CliPath()};
                             },
                             {"production.db is not a records database"}},
                    // root writes anywhere: the program runs as nobody for this case.
                    Unusable{"ReadOnlyFolder",
                             [](Firmware& fw) {
                                 chmod(fw.dir.Path("").c_str(), 0555);
                                 fw.dir.Write("line/.keep", std::string());
                                 chmod(fw.dir.Path("line").c_str(), 0777);
                                 chmod(fw.ini.c_str(), 0666);
                                 chmod(fw.file.c_str(), 0644);
                                 if (geteuid() != 0) {
                                     return std::vector<std::string>{CliPath()};
                                 }
                                 return std::vector<std::string>{"/usr/bin/setpriv",
                                                                 "--reuid=65534",
                                                                 "--regid=65534",
                                                                 "--clear-groups",
                                                                 "--",
                                                                 CliPath()};
                             },
                             {"production.db", "Permission denied"}},
                    Unusable{
                        "FileSizeLimit",
                        [](Firmware&) {
                            return std::vector<std::string>{"/usr/bin/prlimit", "--fsize=2048",
                                                            "--", CliPath()};
                        },
                        {"production.db", "the disk is full or the file size limit is reached"}},
                    Unusable{"PostgresUnreachable",
                             [](Firmware& fw) {
                                 fw.db =
                                     "postgresql://line@/records?host=" + fw.dir.Path("no-server");
                                 return std::vector<std::string>{CliPath()};
                             },
                             {"cannot connect"}}),
    [](const testing::TestParamInfo<Unusable>& row) { return std::string(row.param.name); });

TEST(CliRecords, FiltersCsvAndTheYieldSummary) {
    Firmware fw;
    ASSERT_EQ(RunCli(Program(fw.file, {"--simulate=clock=fast", "--db", fw.db, "--station", "s1"}))
                  .exitCode,
              0);
    ASSERT_EQ(RunCli(Program(fw.file, {"--simulate=clock=fast,refuse=0x05", "--db", fw.db,
                                       "--station", "s1"}))
                  .exitCode,
              1);
    ASSERT_EQ(RunCli(Program(fw.file, {"--simulate=clock=fast", "--db", fw.db, "--station", "s2"}))
                  .exitCode,
              0);

    EXPECT_EQ(Records({"--db", fw.db}).size(), 3u);
    EXPECT_EQ(Records({"--db", fw.db, "--station", "s1"}).size(), 2u);
    EXPECT_EQ(Records({"--db", fw.db, "--result", "failed"}).size(), 1u);
    EXPECT_EQ(Records({"--db", fw.db, "--chip", "KR8M454"}).size(), 0u);
    EXPECT_EQ(Records({"--db", fw.db, "--firmware", "fw.bin", "--from", "2000-01-01", "--to",
                       "2100-01-01"})
                  .size(),
              3u);
    EXPECT_EQ(Records({"--db", fw.db, "--to", "2000-01-01"}).size(), 0u);

    const ProcessRun csv = RunCli({"records", "--db", fw.db, "--csv", "--result", "failed"});
    ASSERT_EQ(csv.exitCode, 0) << Describe(csv);
    const std::vector<std::string> lines = Lines(csv.out);
    ASSERT_EQ(lines.size(), 2u) << csv.out;
    EXPECT_EQ(lines[0].rfind("time,station,port,chip,firmware,firmwareSha256,wordSum,", 0), 0u);
    EXPECT_NE(lines[1].find(",s1,"), std::string::npos);
    EXPECT_NE(lines[1].find(",failed,"), std::string::npos);

    const nlohmann::json summary = Records({"--db", fw.db, "--summary"});
    ASSERT_EQ(summary.size(), 2u) << summary.dump(2);
    EXPECT_EQ(summary[0]["station"], "s1");
    EXPECT_EQ(summary[0]["units"], 2);
    EXPECT_EQ(summary[0]["passed"], 1);
    EXPECT_EQ(summary[0]["failed"], 1);
    EXPECT_DOUBLE_EQ(summary[0]["firstPassYield"].get<double>(), 0.5);
    EXPECT_NE(summary[0]["commonFailingLine"], "");
    EXPECT_EQ(summary[1]["station"], "s2");
    EXPECT_EQ(summary[1]["units"], 1);

    const ProcessRun table = RunCli({"records", "--db", fw.db, "--summary"});
    ASSERT_EQ(table.exitCode, 0);
    EXPECT_NE(table.out.find("50.0%"), std::string::npos) << table.out;
}

// A line's database of the test's own, stopped once the program has printed `marker`.
class LostDatabase : public testing::Test {
protected:
    void SetUp() override {
        const std::string missing = PgServer::Missing();
        if (!missing.empty()) {
            GTEST_SKIP() << missing;
        }
        ASSERT_TRUE(server.Start()) << server.Error();
    }

    // `options` keep the simulator on the real clock: the server must stop while the unit is
    // still being programmed.
    ProcessRun RunStoppingTheServerAt(const std::string& marker,
                                      const std::vector<std::string>& options) {
        ProcessOptions process;
        process.onOutput = [&](const ProcessRun& soFar) {
            if (!m_stopped && soFar.err.find(marker) != std::string::npos) {
                m_stopped = true;
                EXPECT_TRUE(server.Stop()) << server.Error();
            }
        };
        std::vector<std::string> extra = options;
        extra.insert(extra.end(), {"--rolling", "--db", server.Uri(), "--local", local});
        const ProcessRun run = RunCli(Program(fw.file, extra), process);
        EXPECT_TRUE(m_stopped) << "the server was never stopped\n" << Describe(run);
        return run;
    }

    PgServer server;
    Firmware fw;
    std::string local = fw.dir.Path("local.db");

private:
    bool m_stopped = false;
};

// The line's database stops while the first of two units, programmed one at a time, is being
// programmed: that unit's result stands and its record waits in the station's file; the second
// unit is not programmed; once the server is back, records --sync sends the waiting record, once.
TEST_F(LostDatabase, MidRunKeepsTheRecordLocallyUntilSync) {
    const ProcessRun run = RunStoppingTheServerAt(
        "Programming", {"--simulate=devices=2", "--all", "--jobs", "1", "--station", "s1"});
    EXPECT_EQ(run.exitCode, 4) << Describe(run);
    EXPECT_NE(run.err.find("the record waits in " + local), std::string::npos) << Describe(run);
    // Each unit opens the database for itself: the second finds it gone.
    EXPECT_NE(run.err.find("sim-1.2:1.0: Nothing programmed: Records database"), std::string::npos)
        << Describe(run);
    // The database holds the counter; the INI keeps the station's mark past the value it gave.
    EXPECT_EQ(Count(fw.ini), "00000101");

    // Still away: the sync fails and keeps the record.
    ProcessRun sync = RunCli({"records", "--sync", "--db", server.Uri(), "--local", local});
    EXPECT_EQ(sync.exitCode, 4) << Describe(sync);
    EXPECT_NE(sync.err.find("1 records wait in"), std::string::npos) << Describe(sync);

    ASSERT_TRUE(server.Restart()) << server.Error();
    sync = RunCli({"records", "--sync", "--db", server.Uri(), "--local", local});
    EXPECT_EQ(sync.exitCode, 0) << Describe(sync);
    EXPECT_NE(sync.out.find("1 records sent"), std::string::npos) << Describe(sync);
    sync = RunCli({"records", "--sync", "--db", server.Uri(), "--local", local});
    EXPECT_NE(sync.out.find("0 records sent"), std::string::npos) << Describe(sync);

    const nlohmann::json records = Records({"--db", server.Uri()});
    ASSERT_EQ(records.size(), 1u) << records.dump(2);
    EXPECT_EQ(records[0]["result"], "passed");
    EXPECT_EQ(records[0]["serial"], "00000100");
}

// A unit that fails while the line's database is away keeps its serial taken; once its record is
// sent, the serial is given back and the next unit gets it: the passed units' serials keep no gap.
TEST_F(LostDatabase, AFailedUnitsSerialIsGivenBackWhenItsKeptRecordIsSent) {
    const ProcessRun failed =
        RunStoppingTheServerAt("Chip Erasing", {"--simulate=fail-send=block@100"});
    EXPECT_EQ(failed.exitCode, 1) << Describe(failed);
    EXPECT_NE(failed.err.find("the record waits in"), std::string::npos) << Describe(failed);

    ASSERT_TRUE(server.Restart()) << server.Error();
    const ProcessRun sync = RunCli({"records", "--sync", "--db", server.Uri(), "--local", local});
    ASSERT_EQ(sync.exitCode, 0) << Describe(sync);
    const ProcessRun passed =
        RunCli(Program(fw.file, {"--simulate=clock=fast", "--rolling", "--db", server.Uri()}));
    ASSERT_EQ(passed.exitCode, 0) << Describe(passed);

    std::vector<std::string> serials;
    for (const nlohmann::json& record : Records({"--db", server.Uri()})) {
        serials.push_back(record["serial"].get<std::string>() + " " +
                          record["result"].get<std::string>());
    }
    EXPECT_EQ(serials, (std::vector<std::string>{"00000100 failed", "00000100 passed"}));
}

}  // namespace
}  // namespace dorvel::test
