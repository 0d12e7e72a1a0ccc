// What a gang shows while it runs: on a terminal one line per unit (port, stage, bar, percent)
// updated in place, the result lines below them; anywhere else plain lines, each starting with
// its unit's port, every tenth of the way.

#include <gtest/gtest.h>

#include <algorithm>
#include <map>
#include <regex>
#include <string>
#include <vector>

#include "cli_files.h"
#include "cli_process.h"
#include "cli_terminal.h"

namespace dorvel::test {
namespace {

const std::vector<std::string> kPorts = {"sim-1.1:1.0", "sim-1.2:1.0", "sim-1.3:1.0"};

std::vector<std::string> GangArgs(const Scratch& dir) {
    return {"program",
            "--chip",
            "KR32M3x",
            "--file",
            dir.Write("fw.hex", IntelHex({{0, Pattern(0x2000, 5)}})),
            "--simulate=clock=fast,devices=3",
            "--all",
            "--no-record"};
}

long CountStartingWith(const std::vector<std::string>& lines, const std::string& start) {
    return std::count_if(lines.begin(), lines.end(),
                         [&](const std::string& line) { return line.rfind(start, 0) == 0; });
}

TEST(CliGangDisplay, OnATerminalEachUnitHasOneLineUpdatedInPlace) {
    Scratch dir;
    const TerminalRun run = RunCliOnTerminal(GangArgs(dir), {});
    ASSERT_TRUE(run.Exited()) << DescribeTerminal(run);
    EXPECT_EQ(run.exitCode, 0) << DescribeTerminal(run);
    // The lines were drawn again in place, not once per report below each other.
    EXPECT_NE(run.shown.find("\033[3A"), std::string::npos) << DescribeTerminal(run);
    const std::vector<std::string> lines = ScreenLines(run.shown);
    const std::regex unitLine(R"(sim-1\.[1-3]:1\.0  Programming +\[#+\] 100%  passed)");
    for (const std::string& port : kPorts) {
        SCOPED_TRACE(port);
        // One line per unit, at its end; then its result line.
        ASSERT_EQ(CountStartingWith(lines, port + " "), 1) << DescribeTerminal(run);
        const auto line = std::find_if(lines.begin(), lines.end(), [&](const std::string& each) {
            return each.rfind(port + " ", 0) == 0;
        });
        EXPECT_TRUE(std::regex_match(*line, unitLine)) << *line;
        EXPECT_EQ(std::count(lines.begin(), lines.end(), port + ": Program successfully"), 1)
            << DescribeTerminal(run);
    }
    // The units' lines stand together, in unit order.
    const auto first = std::find_if(lines.begin(), lines.end(), [](const std::string& each) {
        return each.rfind(kPorts[0] + " ", 0) == 0;
    });
    ASSERT_LE(first + 3, lines.end());
    for (size_t i = 0; i < kPorts.size(); ++i) {
        EXPECT_EQ(first[static_cast<long>(i)].rfind(kPorts[i] + " ", 0), 0u)
            << DescribeTerminal(run);
    }
}

TEST(CliGangDisplay, ElsewhereEachReportIsAPlainLineStartingWithItsPort) {
    Scratch dir;
    const ProcessRun run = RunCli(GangArgs(dir));
    ASSERT_TRUE(run.Exited()) << Describe(run);
    EXPECT_EQ(run.exitCode, 0) << Describe(run);
    EXPECT_EQ(run.err.find('\033'), std::string::npos) << "a terminal's escapes\n" << run.err;
    EXPECT_EQ(run.err.find('\r'), std::string::npos) << run.err;
    const std::regex report(R"((sim-1\.[1-3]:1\.0): (Chip Erasing|Programming) (\d+)%)");
    std::map<std::string, std::vector<std::string>> reports;
    for (const std::string& line : Lines(run.err)) {
        std::smatch match;
        if (line.rfind("sim-", 0) != 0) {
            continue;
        }
        ASSERT_TRUE(std::regex_match(line, match, report)) << line;
        EXPECT_EQ(std::stoi(match[3]) % 10, 0) << line;
        reports[match[1]].push_back(match[2].str() + " " + match[3].str());
    }
    std::vector<std::string> tenths;
    for (const char* stage : {"Chip Erasing", "Programming"}) {
        for (int percent = 0; percent <= 100; percent += 10) {
            tenths.push_back(std::string(stage) + " " + std::to_string(percent));
        }
    }
    for (const std::string& port : kPorts) {
        SCOPED_TRACE(port);
        // Every tenth of each stage, once, in order.
        EXPECT_EQ(reports[port], tenths) << run.err;
    }
}

}  // namespace
}  // namespace dorvel::test
