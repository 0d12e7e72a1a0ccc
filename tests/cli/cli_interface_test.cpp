// What a person or a script reads around the results: the version line, one error prefix, a lone
// failing unit's reason without --verbose, and progress lines that fit the terminal (none of its
// escape codes on a terminal that says it is dumb).

#include <gtest/gtest.h>

#include <cstdlib>
#include <ostream>
#include <string>
#include <vector>

#include "cli_files.h"
#include "cli_process.h"
#include "cli_terminal.h"

namespace dorvel::test {
namespace {

std::string Sample32() {
    return SourcePath("examples/firmware/KR32M3x-sample.hex");
}

TEST(CliInterface, VersionNamesTheProgram) {
    const ProcessRun run = RunCli({"--version"});
    ASSERT_TRUE(run.Exited()) << Describe(run);
    EXPECT_EQ(run.exitCode, 0);
    EXPECT_EQ(run.out.rfind("dorvel-isp-cli ", 0), 0u) << run.out;
}

struct ErrorCase {
    std::string name;
    std::vector<std::string> args;
    int exit;
    std::string says;  // what the error line holds after the prefix
};

const ErrorCase kErrorCases[] = {
    {"UnknownOption", {"list", "--colour"}, 2, "--colour"},
    {"UnknownChip",
     {"image", "--chip", "KR32M3y", "--file", Sample32(), "--out", "/dev/null"},
     2,
     "Unknown chip name"},
    {"NoDevice", {"list", "--simulate=access=denied"}, 3, "may not open"},
    // One unit that fails says why without --verbose.
    {"LoneUnitFails",
     {"program", "--chip", "KR32M3x", "--file", Sample32(), "--simulate=clock=fast,refuse=0x05",
      "--no-record"},
     1,
     "Enable Program (0x05) Failed!!"},
};

void PrintTo(const ErrorCase& c, std::ostream* os) {
    *os << c.name;
}

class CliErrorLine : public testing::TestWithParam<ErrorCase> {};

TEST_P(CliErrorLine, StartsWithTheProgramsPrefix) {
    const ErrorCase& c = GetParam();
    const ProcessRun run = RunCli(c.args);
    ASSERT_TRUE(run.Exited()) << Describe(run);
    EXPECT_EQ(run.exitCode, c.exit) << Describe(run);
    bool found = false;
    for (const std::string& line : Lines(run.err)) {
        const std::string prefix = "dorvel-isp-cli: error: ";
        if (line.rfind(prefix, 0) == 0 && line.find(c.says, prefix.size()) != std::string::npos) {
            found = true;
        }
    }
    EXPECT_TRUE(found) << run.err;
}

INSTANTIATE_TEST_SUITE_P(Cli, CliErrorLine, testing::ValuesIn(kErrorCases), CaseName());

// A unit's bar and a gang's lines on a narrow terminal: redrawn in place, no line may be as wide
// as the terminal, or each redraw would wrap onto a new line.
struct WidthCase {
    std::string name;
    std::string settings;
    std::vector<std::string> more;
    int columns;
};

const WidthCase kWidthCases[] = {
    {"OneUnitAt40", "clock=fast", {}, 40},
    {"GangAt40", "clock=fast,devices=2", {"--all"}, 40},
    {"OneUnitAt24", "clock=fast", {}, 24},
};

void PrintTo(const WidthCase& c, std::ostream* os) {
    *os << c.name;
}

class CliProgressWidth : public testing::TestWithParam<WidthCase> {};

TEST_P(CliProgressWidth, EveryLineFitsTheTerminal) {
    const WidthCase& c = GetParam();
    std::vector<std::string> args{"program",    "--chip",   "KR32M3x",
                                  "--file",     Sample32(), "--simulate=" + c.settings,
                                  "--no-record"};
    args.insert(args.end(), c.more.begin(), c.more.end());
    const TerminalRun run = RunCliOnTerminal(args, nullptr, 120, c.columns);
    ASSERT_TRUE(run.Exited()) << DescribeTerminal(run);
    EXPECT_EQ(run.exitCode, 0) << DescribeTerminal(run);
    EXPECT_NE(run.shown.find("100%"), std::string::npos) << DescribeTerminal(run);
    for (const std::string& line : ScreenLines(run.shown)) {
        EXPECT_LT(line.size(), static_cast<size_t>(c.columns)) << line;
    }
}

INSTANTIATE_TEST_SUITE_P(Cli, CliProgressWidth, testing::ValuesIn(kWidthCases), CaseName());

// TERM=dumb: a terminal that moves no cursor gets plain progress lines.
TEST(CliProgressWidth, ADumbTerminalGetsNoEscapeCodes) {
    const char* term = std::getenv("TERM");
    const std::string saved = term != nullptr ? term : "";
    ::setenv("TERM", "dumb", 1);
    const TerminalRun run = RunCliOnTerminal({"program", "--chip", "KR32M3x", "--file", Sample32(),
                                              "--simulate=clock=fast", "--no-record"},
                                             nullptr);
    if (term != nullptr) {
        ::setenv("TERM", saved.c_str(), 1);
    } else {
        ::unsetenv("TERM");
    }
    ASSERT_TRUE(run.Exited()) << DescribeTerminal(run);
    EXPECT_EQ(run.exitCode, 0) << DescribeTerminal(run);
    EXPECT_EQ(run.shown.find('\033'), std::string::npos) << DescribeTerminal(run);
    EXPECT_NE(run.shown.find("100%"), std::string::npos) << DescribeTerminal(run);
}

}  // namespace
}  // namespace dorvel::test
