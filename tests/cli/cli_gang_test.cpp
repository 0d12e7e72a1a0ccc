// Several units programmed at once: each unit passes or fails alone, the serials of the units
// that passed have no gap and no repeat, and the summary names what failed and why.

#include <gtest/gtest.h>

#include <signal.h>

#include <algorithm>
#include <cstdlib>
#include <set>
#include <string>
#include <vector>

#include "cli_files.h"
#include "cli_process.h"

namespace dorvel::test {
namespace {

using Args = std::vector<std::string>;

// A 32-bit firmware with a rolling field of one 4-byte word, its companion INI beside it.
struct GangFirmware {
    GangFirmware() {
        file = dir.Write("line/fw.hex", IntelHex({{0, Pattern(0x2000, 9)}}));
        ini = dir.Write("line/fw.INI",
                        "[Rolling Code]\r\nAddress=0x3000\r\nWord_Length=1\r\nCount=00000100\r\n"
                        "Step=10\r\n");
    }
    std::string Count() const {
        const std::string text = ReadText(ini);
        const size_t at = text.find("Count=") + 6;
        return text.substr(at, text.find('\r', at) - at);
    }

    Scratch dir;
    std::string file;
    std::string ini;
};

ProcessRun Gang(const GangFirmware& firmware, const std::string& settings, Args more = {}) {
    Args args{"program",
              "--chip",
              "KR32M7x",
              "--file",
              firmware.file,
              "--rolling",
              "--simulate=" + settings};
    args.insert(args.end(), more.begin(), more.end());
    return RunCli(args);
}

// The result line of each unit, in unit order: "sim-1.N:1.0: <result>  serial <value>".
struct UnitLine {
    std::string result;
    std::string serial;
};
std::vector<UnitLine> UnitLines(const std::string& out, size_t units) {
    std::vector<UnitLine> lines;
    for (const std::string& line : Lines(out)) {
        if (lines.size() == units || line.rfind("sim-1.", 0) != 0) {
            continue;
        }
        const size_t colon = line.find(": ");
        const size_t serial = line.find("  serial ");
        lines.push_back({line.substr(colon + 2, serial - colon - 2),
                         serial == std::string::npos ? "" : line.substr(serial + 9)});
    }
    return lines;
}

TEST(CliGang, RefusedUnitFailsAloneAndItsSerialIsNamed) {
    GangFirmware firmware;
    // The real clock: every unit takes its value before the refused one gives its value back.
    const ProcessRun run = Gang(firmware, "devices=4,unit=3:refuse=0x05", {"--all"});
    ASSERT_TRUE(run.Exited()) << Describe(run);
    EXPECT_EQ(run.exitCode, 1) << Describe(run);
    const std::vector<UnitLine> units = UnitLines(run.out, 4);
    ASSERT_EQ(units.size(), 4u) << run.out;
    std::set<std::string> values;
    for (size_t i = 0; i < units.size(); ++i) {
        EXPECT_EQ(units[i].result, i == 2 ? "Program fail" : "Program successfully") << run.out;
        EXPECT_TRUE(values.insert(units[i].serial).second) << "a value given twice\n" << run.out;
    }
    EXPECT_EQ(values, (std::set<std::string>{"00000100", "00000110", "00000120", "00000130"}));
    // The summary names the unit with the first line that tells why. Its value is the next one
    // the INI gives when no unit took a higher one (the units started at once, in any order);
    // else it stays unused, and the summary names it.
    EXPECT_NE(run.out.find("Failed: unit 3 (sim-1.3:1.0): "), std::string::npos) << run.out;
    const bool highest = units[2].serial == "00000130";
    EXPECT_EQ(firmware.Count(), highest ? "00000130" : "00000140");
    EXPECT_EQ(run.out.find("Serial " + units[2].serial + " was given back") != std::string::npos,
              !highest)
        << run.out;
}

TEST(CliGang, OneAtATimeTheFailedValueGoesToTheNextUnit) {
    GangFirmware firmware;
    const ProcessRun run = Gang(firmware, "clock=fast,devices=4,unit=3:refuse=0x05",
                                {"--all", "--jobs", "1", "--json"});
    ASSERT_TRUE(run.Exited()) << Describe(run);
    EXPECT_EQ(run.exitCode, 1) << Describe(run);
    const nlohmann::json doc = ParseJson(run.out);
    const nlohmann::json devices = doc.value("devices", nlohmann::json::array());
    ASSERT_EQ(devices.size(), 4u) << run.out;
    const char* serials[] = {"00000100", "00000110", "00000120", "00000120"};
    for (size_t i = 0; i < devices.size(); ++i) {
        SCOPED_TRACE("unit " + std::to_string(i + 1));
        EXPECT_EQ(devices[i].value("unit", 0), static_cast<int>(i) + 1);
        EXPECT_EQ(devices[i].value("serial", ""), serials[i]);
        EXPECT_EQ(devices[i].value("success", false), i != 2);
        EXPECT_FALSE(devices[i].value("log", nlohmann::json::array()).empty());
        EXPECT_GT(devices[i].value("totalTime", 0.0), 0.0);
    }
    EXPECT_TRUE(doc.value("unusedSerials", nlohmann::json::array()).empty()) << run.out;
    EXPECT_EQ(firmware.Count(), "00000130");
}

TEST(CliGang, DatabaseCounterGivesTheFailedValueToTheNextRun) {
    GangFirmware firmware;
    const std::string db = firmware.dir.Path("line.db");
    // The real clock, so that no unit of the run takes the refused unit's value.
    const ProcessRun first = Gang(firmware, "devices=4,unit=3:refuse=0x05", {"--all", "--db", db});
    ASSERT_TRUE(first.Exited()) << Describe(first);
    EXPECT_EQ(first.exitCode, 1) << Describe(first);
    const std::vector<UnitLine> units = UnitLines(first.out, 4);
    ASSERT_EQ(units.size(), 4u) << first.out;

    const ProcessRun next = Gang(firmware, "clock=fast", {"--db", db, "--json"});
    ASSERT_TRUE(next.Exited()) << Describe(next);
    EXPECT_EQ(next.exitCode, 0) << Describe(next);
    EXPECT_EQ(ParseJson(next.out).value("serial", ""), units[2].serial) << next.out;
    // The database holds the counter; the INI keeps the station's high-water mark past every value
    // the database gave it, the one given back included.
    EXPECT_EQ(firmware.Count(), "00000140");
}

TEST(CliGang, UnpluggedUnitFailsAloneTheOthersFinish) {
    GangFirmware firmware;
    const ProcessRun run = Gang(firmware, "clock=fast,devices=3,unit=2:unplug=block@4", {"--all"});
    ASSERT_TRUE(run.Exited()) << Describe(run);
    EXPECT_EQ(run.exitCode, 1) << Describe(run);
    const std::vector<UnitLine> units = UnitLines(run.out, 3);
    ASSERT_EQ(units.size(), 3u) << run.out;
    EXPECT_EQ(units[0].result, "Program successfully");
    EXPECT_EQ(units[1].result, "Program fail");
    EXPECT_EQ(units[2].result, "Program successfully");
    EXPECT_NE(run.out.find("Failed: unit 2 (sim-1.2:1.0)"), std::string::npos) << run.out;
}

struct FollowCase {
    const char* name;
    const char* settings;
    Args more;
    int exitCode;
};

class CliFollow : public testing::TestWithParam<FollowCase> {};

TEST_P(CliFollow, RenumberingProductProgramsInOneRun) {
    const FollowCase& c = GetParam();
    Scratch dir;
    Args args{"program", "--chip",      "KR32M7x",
              "--file",  Bin32Bit(dir), std::string("--simulate=clock=fast,") + c.settings};
    args.insert(args.end(), c.more.begin(), c.more.end());
    const ProcessRun run = RunCli(args);
    ASSERT_TRUE(run.Exited()) << Describe(run);
    EXPECT_EQ(run.exitCode, c.exitCode) << Describe(run);
}

INSTANTIATE_TEST_SUITE_P(
    Cli, CliFollow,
    testing::Values(FollowCase{"OneUnit", "user-mode=renumber", {}, 0},
                    FollowCase{"Gang", "user-mode=renumber,devices=3", {"--all"}, 0},
                    // The window's way: the session talks on to the node the product left.
                    FollowCase{"NotFollowed", "user-mode=renumber", {"--wait-bootloader", "0"}, 1}),
    CaseName());

struct LargeGangCase {
    const char* name;
    const char* settings;
    int units;
};

class CliLargeGang : public testing::TestWithParam<LargeGangCase> {};

// More units than the window's ten device slots: every one is listed and programmed, none is left
// out while the run still exits 0. Sixteen on the real clock, as on a hub, their sessions
// overlapping in time; a full gang on the fast one.
TEST_P(CliLargeGang, ListsAndProgramsEveryUnit) {
    const LargeGangCase& c = GetParam();
    const std::string simulate = std::string("--simulate=") + c.settings;
    std::set<std::string> expected;
    for (int unit = 1; unit <= c.units; ++unit) {
        expected.insert("sim-1." + std::to_string(unit) + ":1.0");
    }

    const ProcessRun listed = RunCli({"list", "--chip", "KR8M454", simulate, "--json"});
    ASSERT_EQ(listed.exitCode, 0) << Describe(listed);
    std::set<std::string> seen;
    for (const nlohmann::json& slot :
         ParseJson(listed.out).value("slots", nlohmann::json::array())) {
        seen.insert(slot.value("instance", ""));
    }
    EXPECT_EQ(seen, expected) << listed.out;

    const ProcessRun run = RunCli(
        {"program", "--chip", "KR8M454", "--file", Kr8Sample(), simulate, "--all", "--json"});
    ASSERT_TRUE(run.Exited()) << Describe(run);
    EXPECT_EQ(run.exitCode, 0) << Describe(run);
    const nlohmann::json devices = ParseJson(run.out).value("devices", nlohmann::json::array());
    std::set<std::string> programmed;
    for (const nlohmann::json& device : devices) {
        EXPECT_TRUE(device.value("success", false)) << device.dump();
        programmed.insert(device.value("instance", ""));
    }
    EXPECT_EQ(devices.size(), static_cast<size_t>(c.units));
    EXPECT_EQ(programmed, expected);
}

INSTANTIATE_TEST_SUITE_P(Cli, CliLargeGang,
                         testing::Values(LargeGangCase{"Sixteen", "devices=16", 16},
                                         LargeGangCase{"ThirtyTwoOnTheFastClock",
                                                       "devices=32,clock=fast", 32}),
                         CaseName());

TEST(CliGang, CtrlCStopsEveryUnitAndNamesTheUnfinished) {
    // The real clock: the signal must find the units in their erase.
    bool sent = false;
    ProcessOptions options;
    options.timeoutSeconds = 120;
    options.onOutput = [&](const ProcessRun& soFar) {
        if (!sent && soFar.err.find("Chip Erasing 10%") != std::string::npos) {
            ::kill(soFar.pid, SIGINT);
            sent = true;
        }
    };
    const ProcessRun run = RunCli({"program", "--chip", "KR8M454", "--file", Kr8Sample(),
                                   "--simulate=devices=4", "--all", "--jobs", "2", "--yes"},
                                  options);
    ASSERT_TRUE(sent) << Describe(run);
    ASSERT_TRUE(run.Exited()) << Describe(run);
    EXPECT_EQ(run.exitCode, 130) << Describe(run);
    for (int unit = 1; unit <= 4; ++unit) {
        const std::string name = "Not finished: unit " + std::to_string(unit) + " (sim-1." +
                                 std::to_string(unit) + ":1.0)";
        EXPECT_NE(run.out.find(name), std::string::npos) << run.out;
    }
    EXPECT_EQ(run.err.find("Programming"), std::string::npos) << "a stopped unit went on\n"
                                                              << run.err;
}

}  // namespace
}  // namespace dorvel::test
