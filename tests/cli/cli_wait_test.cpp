// Units that come later: --wait programs a unit plugged in after the command started, --repeat
// programs unit after unit as they are plugged in until Ctrl-C, which prints the run's summary.
// The simulator plugs its units in on the real clock (attach-after, attach-every).

#include <gtest/gtest.h>
#include <signal.h>
#include <sqlite3.h>

#include <chrono>
#include <ostream>
#include <regex>
#include <set>
#include <string>
#include <vector>

#include "cli_files.h"
#include "cli_process.h"

namespace dorvel::test {
namespace {

struct WaitCase {
    std::string name;
    std::string settings;
    std::vector<std::string> wait;  // the --wait option, if any
    int exit;
    double leastSeconds;  // the run takes at least this long
};

const WaitCase kWaitCases[] = {
    // The unit comes 2 s after the start: --wait 10 takes it.
    {"WaitsForTheUnit", "clock=fast,attach-after=2000", {"--wait", "10"}, 0, 2.0},
    {"WaitsUntilStoppedWithoutSeconds", "clock=fast,attach-after=1000", {"--wait"}, 0, 1.0},
    // Not long enough: the search then says that nothing is there.
    {"GivesUpAfterItsSeconds", "clock=fast,attach-after=5000", {"--wait", "1"}, 3, 1.0},
    // Without --wait a unit not yet there is not found.
    {"DoesNotWaitUnasked", "clock=fast,attach-after=2000", {}, 3, 0.0},
};

void PrintTo(const WaitCase& c, std::ostream* os) {
    *os << c.name;
}

class CliWait : public testing::TestWithParam<WaitCase> {};

TEST_P(CliWait, ProgramsTheUnitThatComesInTime) {
    const WaitCase& c = GetParam();
    std::vector<std::string> args{"program",
                                  "--chip",
                                  "KR32M3x",
                                  "--file",
                                  SourcePath("examples/firmware/KR32M3x-sample.hex"),
                                  "--simulate=" + c.settings,
                                  "--no-record"};
    args.insert(args.end(), c.wait.begin(), c.wait.end());
    const auto start = std::chrono::steady_clock::now();
    const ProcessRun run = RunCli(args);
    const std::chrono::duration<double> took = std::chrono::steady_clock::now() - start;
    ASSERT_TRUE(run.Exited()) << Describe(run);
    EXPECT_EQ(run.exitCode, c.exit) << Describe(run);
    EXPECT_GE(took.count(), c.leastSeconds);
    EXPECT_EQ(run.out.find("Program successfully") != std::string::npos, c.exit == 0)
        << Describe(run);
}

INSTANTIATE_TEST_SUITE_P(Cli, CliWait, testing::ValuesIn(kWaitCases), CaseName());

TEST(CliWait, RefusesSecondsThatAreNoNumber) {
    const ProcessRun run =
        RunCli({"program", "--chip", "KR32M3x", "--file",
                SourcePath("examples/firmware/KR32M3x-sample.hex"), "--simulate", "--wait=soon"});
    ASSERT_TRUE(run.Exited()) << Describe(run);
    EXPECT_EQ(run.exitCode, 2) << Describe(run);
    EXPECT_NE(run.err.find("dorvel-isp-cli: error: --wait takes"), std::string::npos) << run.err;
}

// Stops the run with SIGINT once it has printed `lines` lines on stdout.
ProcessOptions InterruptAfterLines(size_t lines) {
    ProcessOptions options;
    options.timeoutSeconds = 60;
    options.onOutput = [lines, sent = false](const ProcessRun& soFar) mutable {
        if (!sent && Lines(soFar.out).size() >= lines) {
            sent = true;
            ::kill(soFar.pid, SIGINT);
        }
    };
    return options;
}

// Ctrl-C while no unit has come: the command ends as a stop does, with its document.
TEST(CliWait, CtrlCWhileWaitingEndsTheCommand) {
    ProcessOptions options;
    options.timeoutSeconds = 60;
    options.onOutput = [sent = false](const ProcessRun& soFar) mutable {
        if (!sent && soFar.err.find("Waiting for a unit") != std::string::npos) {
            sent = true;
            ::kill(soFar.pid, SIGINT);
        }
    };
    const ProcessRun run =
        RunCli({"program", "--chip", "KR32M3x", "--file",
                SourcePath("examples/firmware/KR32M3x-sample.hex"),
                "--simulate=clock=fast,attach-after=60000", "--wait", "--json", "--no-record"},
               options);
    ASSERT_TRUE(run.Exited()) << Describe(run);
    EXPECT_EQ(run.exitCode, 130) << Describe(run);
    const nlohmann::json doc = ParseJson(run.out);
    EXPECT_EQ(doc.value("error", ""), "stopped") << run.out;
    EXPECT_TRUE(doc.value("devices", nlohmann::json::array()).empty()) << run.out;
}

// How many unit records a line database holds; -1 when it cannot be read.
int RecordCount(const std::string& db) {
    sqlite3* handle = nullptr;
    int count = -1;
    sqlite3_stmt* statement = nullptr;
    if (sqlite3_open_v2(db.c_str(), &handle, SQLITE_OPEN_READONLY, nullptr) == SQLITE_OK &&
        sqlite3_prepare_v2(handle, "SELECT COUNT(*) FROM unit_record", -1, &statement, nullptr) ==
            SQLITE_OK &&
        sqlite3_step(statement) == SQLITE_ROW) {
        count = sqlite3_column_int(statement, 0);
    }
    sqlite3_finalize(statement);
    sqlite3_close(handle);
    return count;
}

// Three units plugged in one after another, each with its own serial from the INI and its own
// record: three result lines as they come, then Ctrl-C ends the run with its summary and the units'
// exit code.
TEST(CliRepeat, ProgramsEachUnitAsItComesUntilStopped) {
    Scratch dir;
    const std::string file = dir.Write("fw.hex", IntelHex({{0, Pattern(0x2000, 7)}}));
    dir.Write("fw.INI",
              "[Rolling Code]\r\nAddress=0x3000\r\nWord_Length=1\r\nCount=100\r\nStep=1\r\n");
    const std::regex resultLine(R"(^(\S+): Program successfully  serial (\S+)$)");
    const ProcessRun run = RunCli({"program", "--chip", "KR32M3x", "--file", file,
                                   "--simulate=clock=fast,devices=3,attach-every=700", "--rolling",
                                   "--repeat", "--db", dir.Path("line.db")},
                                  InterruptAfterLines(3));
    ASSERT_TRUE(run.Exited()) << Describe(run);
    EXPECT_EQ(run.exitCode, 0) << Describe(run);
    const std::vector<std::string> lines = Lines(run.out);
    ASSERT_GE(lines.size(), 4u) << Describe(run);
    std::set<std::string> instances;
    std::set<std::string> serials;
    for (size_t i = 0; i < 3; ++i) {
        std::smatch match;
        ASSERT_TRUE(std::regex_match(lines[i], match, resultLine)) << lines[i];
        instances.insert(match[1]);
        serials.insert(match[2]);
    }
    EXPECT_EQ(instances.size(), 3u) << run.out;
    EXPECT_EQ(serials.size(), 3u) << run.out;
    EXPECT_EQ(lines[3], "3 of 3 units passed.") << run.out;
    EXPECT_NE(run.err.find("SIGINT received: ending the run"), std::string::npos) << run.err;
    EXPECT_EQ(RecordCount(dir.Path("line.db")), 3);
}

// A unit that fails says why on stderr, each as it ends; the others go on.
TEST(CliRepeat, AFailingUnitSaysWhyAndTheRunGoesOn) {
    const ProcessRun run =
        RunCli({"program", "--chip", "KR32M3x", "--file",
                SourcePath("examples/firmware/KR32M3x-sample.hex"),
                "--simulate=clock=fast,devices=2,attach-every=500,unit=1:refuse=0x05", "--repeat",
                "--no-record"},
               InterruptAfterLines(2));
    ASSERT_TRUE(run.Exited()) << Describe(run);
    EXPECT_EQ(run.exitCode, 1) << Describe(run);
    const std::vector<std::string> lines = Lines(run.out);
    ASSERT_GE(lines.size(), 4u) << Describe(run);
    EXPECT_NE(lines[0].find(": Program fail"), std::string::npos) << run.out;
    EXPECT_NE(lines[1].find(": Program successfully"), std::string::npos) << run.out;
    EXPECT_EQ(lines[2], "1 of 2 units passed.") << run.out;
    EXPECT_EQ(lines[3].rfind("Failed: unit 1 (", 0), 0u) << run.out;
    EXPECT_NE(run.err.find("dorvel-isp-cli: error: "), std::string::npos) << run.err;
}

}  // namespace
}  // namespace dorvel::test
