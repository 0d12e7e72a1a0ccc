// --rolling end to end: the companion INI's "Count" goes into the programmed bytes and moves on by
// "Step" after each success, and only then. The simulator runs on its fast clock.

#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "cli_files.h"
#include "cli_process.h"

namespace dorvel::test {
namespace {

// A 32-bit firmware whose rolling field (one 4-byte word at 0x3000) is still blank, beside its
// companion INI: same folder, same title, ".INI".
struct RollingFirmware {
    explicit RollingFirmware(const std::string& count, const std::string& step) {
        file = dir.Write("line/fw.hex", IntelHex({{0, Pattern(0x2000, 5)}}));
        ini = dir.Write("line/fw.INI",
                        "; serial numbers of line 3\r\n[Rolling Code]\r\n"
                        "Address=0x3000\r\nWord_Length=1\r\nCount=" +
                            count + "\r\nStep=" + step + "\r\n");
    }

    std::string IniWithCount(const std::string& count) const {
        return "; serial numbers of line 3\r\n[Rolling Code]\r\nAddress=0x3000\r\nWord_Length=1\r\n"
               "Count=" +
               count + "\r\nStep=10\r\n";
    }

    Scratch dir;
    std::string file;
    std::string ini;
};

// The trace line's payload of the program block that holds the field: the value, lowest byte
// first, then the rest of the block, which the firmware leaves blank.
std::string FieldBlock(uint32_t value) {
    char text[16];
    std::snprintf(text, sizeof text, "%02X %02X %02X %02X", value & 0xFF, (value >> 8) & 0xFF,
                  (value >> 16) & 0xFF, value >> 24);
    std::string block = std::string(" W ") + text;
    for (int i = 4; i < 64; ++i) {
        block += " FF";
    }
    return block;
}

// For each value, the number of the first report set in the trace that carries it (npos: none).
std::vector<size_t> WhereSent(const std::string& trace, const std::vector<uint32_t>& values) {
    const std::vector<std::string> lines = Lines(trace);
    std::vector<size_t> at;
    for (uint32_t value : values) {
        at.push_back(std::string::npos);
        for (size_t i = 0; i < lines.size(); ++i) {
            const std::string block = FieldBlock(value);
            if (lines[i].size() >= block.size() &&
                lines[i].compare(lines[i].size() - block.size(), block.size(), block) == 0) {
                at.back() = i;
                break;
            }
        }
    }
    return at;
}

struct RollingCase {
    const char* name;
    const char* settings;
    int exitCode;
    const char* countAfter;  // nullptr: the INI file must be left byte for byte as it was
};

class RollingRun : public testing::TestWithParam<RollingCase> {};

TEST_P(RollingRun, AdvancesTheCountAfterASuccessOnly) {
    const RollingCase& c = GetParam();
    RollingFirmware firmware("A1B2C3D4", "10");
    const std::string before = ReadText(firmware.ini);
    const std::string trace = firmware.dir.Path("session.trace");

    const ProcessRun run =
        RunCli({"program", "--chip", "KR32M7x", "--file", firmware.file, "--rolling",
                std::string("--simulate=clock=fast,") + c.settings, "--trace", trace});
    ASSERT_TRUE(run.Exited()) << Describe(run);
    EXPECT_EQ(run.exitCode, c.exitCode) << Describe(run);
    if (c.countAfter == nullptr) {
        EXPECT_EQ(ReadText(firmware.ini), before);
        return;
    }
    // Lower-case, as wide as the field allows; comments, other keys and line ends kept.
    EXPECT_EQ(ReadText(firmware.ini), firmware.IniWithCount(c.countAfter));
    EXPECT_NE(WhereSent(ReadText(trace), {0xA1B2C3D4})[0], std::string::npos)
        << "the unit was not programmed with the count in effect at the start";
}

INSTANTIATE_TEST_SUITE_P(Cli, RollingRun,
                         testing::Values(RollingCase{"Success", "", 0, "a1b2c3e4"},
                                         RollingCase{"SessionFailure", "refuse=0x05", 1, nullptr}),
                         CaseName());

TEST(CliRolling, AllGivesEveryUnitItsOwnValue) {
    RollingFirmware firmware("0000FFF0", "10");
    const std::string trace = firmware.dir.Path("all.trace");
    const ProcessRun run =
        RunCli({"program", "--chip", "KR32M7x", "--file", firmware.file, "--rolling",
                "--simulate=clock=fast,devices=3", "--all", "--trace", trace});
    ASSERT_TRUE(run.Exited()) << Describe(run);
    EXPECT_EQ(run.exitCode, 0) << Describe(run);
    const std::vector<std::string> results = Lines(run.out);
    ASSERT_EQ(results.size(), 3u) << run.out;
    for (const std::string& line : results) {
        EXPECT_NE(line.find(": Program successfully  serial "), std::string::npos) << line;
    }
    EXPECT_EQ(ReadText(firmware.ini), firmware.IniWithCount("00010020"));
    // The units ran at once, each with its own trace; every value went to exactly one of them.
    const std::vector<uint32_t> values = {0xFFF0, 0x10000, 0x10010};
    std::vector<int> holders(values.size(), 0);
    for (int unit = 1; unit <= 3; ++unit) {
        const std::vector<size_t> at =
            WhereSent(ReadText(trace + "." + std::to_string(unit)), values);
        for (size_t i = 0; i < at.size(); ++i) {
            holders[i] += at[i] != std::string::npos ? 1 : 0;
        }
    }
    EXPECT_EQ(holders, std::vector<int>(values.size(), 1));
}

TEST(CliRolling, CounterPastItsDigitsStopsTheUnitBeforeItsSession) {
    // Word_Length 1 gives 8 digits: the third value, 0x100000000, would reach the unit as
    // 00000000.
    RollingFirmware firmware("FFFFFFE0", "10");
    const std::string trace = firmware.dir.Path("past.trace");
    const ProcessRun run =
        RunCli({"program", "--chip", "KR32M7x", "--file", firmware.file, "--rolling",
                "--simulate=clock=fast,devices=3", "--all", "--jobs", "1", "--trace", trace});
    ASSERT_TRUE(run.Exited()) << Describe(run);
    // No serial to give: the line must stop, as for any serial or record that cannot be had.
    EXPECT_EQ(run.exitCode, 4) << Describe(run);
    const std::vector<std::string> results = Lines(run.out);
    ASSERT_GE(results.size(), 2u) << run.out;
    EXPECT_NE(results[0].find("Program successfully  serial ffffffe0"), std::string::npos);
    EXPECT_NE(results[1].find("Program successfully  serial fffffff0"), std::string::npos);
    EXPECT_NE(run.out.find("Failed: unit 3 (sim-1.3:1.0)"), std::string::npos) << run.out;
    EXPECT_NE(run.err.find("run past the 8 digits"), std::string::npos) << run.err;
    EXPECT_EQ(ReadText(trace + ".3"), "") << "the third unit was sent a report";
}

}  // namespace
}  // namespace dorvel::test
