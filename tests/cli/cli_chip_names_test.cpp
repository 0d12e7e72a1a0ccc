// Chip names on the command line: exact and case-sensitive in every command that takes one, and
// `chips --json` lists each name with its table row as the program's own table has it.

#include <gtest/gtest.h>

#include <filesystem>
#include <string>
#include <vector>

#include "cli_files.h"
#include "cli_process.h"
#include "isp/chip_table.h"

namespace dorvel::test {
namespace {

struct WrongCase {
    std::string name;
    std::string command;
    std::string chip;       // a chip name in another case than the table's
    std::string tableName;  // the name as the table has it, which the refusal must offer
};

const WrongCase kWrongCases[] = {
    {"ProgramLowerCase", "program", "kr8m454", "KR8M454"},
    {"ProgramUpperCaseSuffix", "program", "KR32M3X", "KR32M3x"},
    {"List", "list", "kr32m3x", "KR32M3x"},
    {"Image", "image", "Kr32m3x", "KR32M3x"},
    {"Pack", "pack", "kr32m3x", "KR32M3x"},
};

class CliChipNameCase : public testing::TestWithParam<WrongCase> {};

TEST_P(CliChipNameCase, IsRefusedWithTheTableName) {
    const WrongCase& c = GetParam();
    Scratch dir;
    const std::string firmware = SourcePath("examples/firmware/KR32M3x-sample.hex");
    const std::string out = dir.Path("out");
    std::vector<std::string> args{c.command, "--chip", c.chip};
    if (c.command == "program") {
        args.insert(args.end(), {"--file", c.tableName == "KR8M454" ? Kr8Sample() : firmware,
                                 "--simulate", "--no-record"});
    } else if (c.command == "list") {
        args.push_back("--simulate");
    } else if (c.command == "image") {
        args.insert(args.end(), {"--file", firmware, "--out", out});
    } else {
        // The command-line program stands in for the desktop program, also in builds without
        // it.
        args.insert(args.end(), {"--gui", CliPath(), "--firmware", firmware, "--out", out});
    }
    const ProcessRun run = RunCli(args);
    ASSERT_TRUE(run.Exited()) << Describe(run);
    EXPECT_EQ(run.exitCode, 2) << Describe(run);
    EXPECT_NE(run.err.find("Unknown chip name \"" + c.chip + "\""), std::string::npos)
        << Describe(run);
    EXPECT_NE(run.err.find(c.tableName + ","), std::string::npos) << Describe(run);
    EXPECT_EQ(run.out.find("Program"), std::string::npos) << Describe(run);
    EXPECT_FALSE(std::filesystem::exists(out));
}

INSTANTIATE_TEST_SUITE_P(Cli, CliChipNameCase, testing::ValuesIn(kWrongCases), CaseName());

TEST(CliChips, JsonListsEveryNameWithItsRow) {
    const ProcessRun run = RunCli({"chips", "--json"});
    ASSERT_TRUE(run.Exited()) << Describe(run);
    EXPECT_EQ(run.exitCode, 0) << Describe(run);
    const nlohmann::json chips = ParseJson(run.out).value("chips", nlohmann::json());
    ASSERT_TRUE(chips.is_array()) << run.out;
    ASSERT_EQ(chips.size(), static_cast<size_t>(kChipNameCount));
    for (int i = 0; i < kChipNameCount; ++i) {
        const nlohmann::json& entry = chips[static_cast<size_t>(i)];
        const ChipNameEntry& name = g_chipNames[i];
        const TargetChip& row = g_targetChips[name.row];
        SCOPED_TRACE(name.name);
        EXPECT_EQ(entry.value("entry", -1), i);
        EXPECT_EQ(entry.value("name", ""), name.name);
        EXPECT_EQ(entry.value("row", -1), name.row);
        EXPECT_EQ(entry.value("rowName", ""), row.name);
        EXPECT_EQ(entry.value("familyType", -1), row.familyType);
        EXPECT_EQ(entry.value("vid", ""), UsbIdText(row.vid));
        EXPECT_EQ(entry.value("pid", ""), UsbIdText(row.pid));
        EXPECT_EQ(entry.value("reportSize", -1), row.reportSize);
        EXPECT_EQ(entry.value("baseFamily", -1), row.baseFamily);
        EXPECT_EQ(entry.value("timingIndex", -1), row.timingIndex);
        EXPECT_EQ(entry.value("sessionKind", -1), row.sessionKind);
        const SessionTiming& timing = g_sessionTimings[row.timingIndex];
        EXPECT_EQ(entry["timing"].value("eraseStepWait", -1), timing.eraseStepWait);
        EXPECT_EQ(entry["timing"].value("blockWait", -1), timing.blockWait);
    }
    // The same names, in the same order, as the text table.
    const ProcessRun text = RunCli({"chips"});
    ASSERT_TRUE(text.Exited()) << Describe(text);
    size_t at = 0;
    for (const nlohmann::json& entry : chips) {
        at = text.out.find(" " + entry.value("name", "") + " ", at);
        EXPECT_NE(at, std::string::npos) << entry.value("name", "") << "\n" << text.out;
    }
}

}  // namespace
}  // namespace dorvel::test
