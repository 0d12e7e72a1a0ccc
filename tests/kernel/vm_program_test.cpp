// Whole "dorvel-isp-cli program" sessions through hidraw and the kernel's HID core against the
// simulated chips of the uhid device server.

#include <gtest/gtest.h>

#include <algorithm>
#include <fstream>
#include <sstream>
#include <string>
#include <vector>

#include "vm_support.h"

namespace dorvel::kernel {
namespace {

std::string LogOf(const nlohmann::json& doc) {
    std::string text;
    for (const auto& line : doc.value("log", nlohmann::json::array())) {
        text += line.get<std::string>() + "\n";
    }
    return text;
}

bool HasLine(const nlohmann::json& doc, const std::string& wanted) {
    const auto log = doc.value("log", nlohmann::json::array());
    return std::any_of(log.begin(), log.end(),
                       [&](const nlohmann::json& line) { return line == wanted; });
}

struct TraceLine {
    double ms = 0.0;
    std::string kind;  // W, R, W! or R!
};

std::vector<TraceLine> ReadTrace(const std::string& path) {
    std::vector<TraceLine> lines;
    std::ifstream in(path);
    for (std::string text; std::getline(in, text);) {
        std::istringstream fields(text);
        TraceLine line;
        if (fields >> line.ms >> line.kind) {
            lines.push_back(line);
        }
    }
    return lines;
}

struct ChipCase {
    const char* chip;
    const char* file;  // a sample of examples/firmware; empty: made by the test
    const char* lastOkLine;
};

void PrintTo(const ChipCase& each, std::ostream* out) {
    *out << each.chip;
}

class KernelProgram : public testing::TestWithParam<ChipCase> {};

TEST_P(KernelProgram, SessionSucceeds) {
    const ChipCase& each = GetParam();
    const std::string file = *each.file != '\0' ? Firmware(each.file) : MadeKr8File(each.chip);
    ServerFixture bench({"--chip", each.chip, "--file", file}, 1);
    ASSERT_TRUE(bench.Ready());
    const CommandResult run =
        RunCli({"program", "--chip", each.chip, "--file", file, "--json", "--yes"});
    const nlohmann::json doc = JsonOf(run);
    EXPECT_EQ(run.exitCode, 0) << run.err << LogOf(doc);
    EXPECT_EQ(doc.value("result", ""), "Program successfully");
    EXPECT_TRUE(HasLine(doc, each.lastOkLine)) << LogOf(doc);
    RigLine("INFO", std::string("program ") + each.chip + ": " + std::to_string(run.seconds) +
                        " s wall, session \"Total Time\" " +
                        std::to_string(doc.value("totalTime", 0.0)) + " s");
}

INSTANTIATE_TEST_SUITE_P(
    Chips, KernelProgram,
    testing::Values(ChipCase{"KR8M454", "KR8M454-sample.KR8", "Data Verify OK!!"},
                    ChipCase{"KR8M360", "", "Data Verify OK!!"},
                    ChipCase{"KR32M3x", "KR32M3x-sample.hex", "Data Verify OK!!"},
                    ChipCase{"KR8M879", "KR8M879-sample.hex", "Data Verify OK!!"}),
    [](const testing::TestParamInfo<ChipCase>& param) { return std::string(param.param.chip); });

// A gang of four units on one host, all programmed by one command: whether the command runs
// them one after another or side by side, every unit must pass on its own node.
TEST(KernelGang, FourUnitsProgrammedByOneCommand) {
    constexpr size_t kUnits = 4;
    const std::string file = Firmware("KR8M454-sample.KR8");
    ServerFixture bench({"--chip", "KR8M454", "--file", file, "--settings", "devices=4"}, kUnits);
    ASSERT_TRUE(bench.Ready());
    const CommandResult run =
        RunCli({"program", "--chip", "KR8M454", "--file", file, "--all", "--json", "--yes"});
    const nlohmann::json doc = JsonOf(run);
    EXPECT_FALSE(run.timedOut);
    EXPECT_EQ(run.exitCode, 0) << run.err << run.out;
    EXPECT_EQ(doc.value("result", ""), "Program successfully");
    const nlohmann::json devices = doc.value("devices", nlohmann::json::array());
    ASSERT_EQ(devices.size(), kUnits) << run.out;
    std::vector<std::string> instances;
    for (const nlohmann::json& unit : devices) {
        SCOPED_TRACE(unit.value("instance", ""));
        EXPECT_TRUE(unit.value("success", false));
        EXPECT_TRUE(HasLine(unit, "Data Verify OK!!")) << LogOf(unit);
        instances.push_back(unit.value("instance", ""));
    }
    std::sort(instances.begin(), instances.end());
    EXPECT_EQ(std::unique(instances.begin(), instances.end()), instances.end());
    RigLine("INFO", "program --all, " + std::to_string(kUnits) +
                        " units: " + std::to_string(run.seconds) + " s wall");
}

// The chip leaves the bus while the host waits for the answer to a report: the kernel aborts the
// request, the flow logs the step that failed and the session ends at once.
TEST(KernelUnplug, DeviceDestroyedDuringTheSessionFailsWithItsLogLine) {
    struct Case {
        const char* settings;
        const char* line;
    };
    const Case cases[] = {
        {"unplug=block@300", "Program Failed!!"},
        {"unplug=0x06@2", "Command Out :Get Check Sum (0x06) Failed!!"},
        {"unplug=read@2", "Command In :Compare ISP Password (0x02) Failed!!"},
    };
    const std::string file = Firmware("KR8M454-sample.KR8");
    const std::string tracePath = "/tmp/unplug-trace.txt";
    for (const Case& each : cases) {
        SCOPED_TRACE(each.settings);
        ServerFixture bench({"--chip", "KR8M454", "--file", file, "--settings", each.settings}, 1);
        ASSERT_TRUE(bench.Ready());
        const CommandResult run = RunCli({"program", "--chip", "KR8M454", "--file", file, "--json",
                                          "--yes", "--trace", tracePath});
        const nlohmann::json doc = JsonOf(run);
        EXPECT_FALSE(run.timedOut);
        EXPECT_EQ(run.exitCode, 1) << run.err;
        EXPECT_EQ(doc.value("result", ""), "Program fail");
        EXPECT_TRUE(HasLine(doc, each.line)) << LogOf(doc);
        EXPECT_TRUE(bench.WaitNodes(0)) << "the device is still there";
        // The report that found the device gone is the trace's last, and it returned at once:
        // a request left unanswered would have taken uhid's 5 s timeout.
        const std::vector<TraceLine> trace = ReadTrace(tracePath);
        ASSERT_GE(trace.size(), 2u);
        EXPECT_EQ(trace.back().kind.back(), '!');
        const double failedAfterMs = trace.back().ms - trace[trace.size() - 2].ms;
        EXPECT_LT(failedAfterMs, 1000.0);
        RigLine("INFO", std::string("unplugged at ") + each.settings + ": the report failed " +
                            std::to_string(failedAfterMs) + " ms after the one before");
    }
}

}  // namespace
}  // namespace dorvel::kernel

namespace dorvel::kernel {
namespace {

// A product in user mode restarts into its boot loader on the switch report. In place, the
// session goes on through the same node. When it re-enumerates (the product's interfaces leave,
// the boot loader arrives later, on the lowest free node), the command line follows it to its new
// node on the same port and programs it in one run. Without following (the window's way), the
// session's slot has gone stale: that session fails at the first command, and the next one finds
// the boot loader by its own IDs.
TEST(KernelProduct, SwitchReportTurnsTheProductIntoItsBootLoader) {
    struct Case {
        const char* name;
        std::vector<std::string> serverArgs;
        std::vector<std::string> cliArgs;
        size_t productNodes;
        const char* firstFailure;  // null: the first session succeeds
    };
    const std::vector<std::string> reenumerating = {"--settings", "user-mode=reattach",
                                                    "--composite", "--arrival-delay", "400"};
    const Case cases[] = {
        {"in place", {"--settings", "user-mode=inplace"}, {}, 1, nullptr},
        // The boot loader takes the freed node again: the session goes on through the same path,
        // on the new node, not the descriptor of the product that left.
        {"re-enumerating onto its old node", {"--settings", "user-mode=reattach"}, {}, 1, nullptr},
        {"composite, re-enumerating, followed", reenumerating, {}, 2, nullptr},
        {"composite, re-enumerating, not followed",
         reenumerating,
         {"--wait-bootloader", "0"},
         2,
         "Command Out :Get Firmware Version (0x01) Failed!!"},
    };
    const std::string file = Firmware("KR8M454-sample.KR8");
    for (const Case& each : cases) {
        SCOPED_TRACE(each.name);
        std::vector<std::string> program = {"program", "--chip", "KR8M454", "--file",
                                            file,      "--json", "--yes"};
        program.insert(program.end(), each.cliArgs.begin(), each.cliArgs.end());
        std::vector<std::string> args = {"--chip", "KR8M454", "--file", file};
        args.insert(args.end(), each.serverArgs.begin(), each.serverArgs.end());
        ServerFixture bench(args, each.productNodes);
        ASSERT_TRUE(bench.Ready());
        const CommandResult first = RunCli(program);
        const nlohmann::json firstDoc = JsonOf(first);
        EXPECT_FALSE(first.timedOut);
        if (each.firstFailure == nullptr) {
            EXPECT_EQ(first.exitCode, 0) << first.err << LogOf(firstDoc);
            EXPECT_TRUE(HasLine(firstDoc, "Data Verify OK!!")) << LogOf(firstDoc);
            continue;
        }
        EXPECT_EQ(first.exitCode, 1) << first.err;
        EXPECT_TRUE(HasLine(firstDoc, each.firstFailure)) << LogOf(firstDoc);
        ASSERT_TRUE(bench.WaitNodes(1));
        const CommandResult second = RunCli(program);
        const nlohmann::json secondDoc = JsonOf(second);
        EXPECT_EQ(second.exitCode, 0) << second.err << LogOf(secondDoc);
        EXPECT_TRUE(HasLine(secondDoc, "Data Verify OK!!")) << LogOf(secondDoc);
    }
}

}  // namespace
}  // namespace dorvel::kernel
