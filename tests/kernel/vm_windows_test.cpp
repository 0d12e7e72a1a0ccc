// The Windows command-line program (dorvel-isp-cli.exe under Wine) against the same uhid devices
// as the Linux program: Wine's HID driver reaches them through hidraw, and the program through
// SetupAPI, HidD_SetFeature and HidD_GetFeature. Each case runs the Linux program and then the
// Windows one on a fresh device of the same chip, and asks for the same session: the same result,
// the same log line and the same reports in the same order; and, where it lists the device
// first, the same slot.
//
// The machine runs these only when the rig was started with `dorvel-isp-cli.exe` (run-rig
// --windows-exe); vm-init then sets RIG_WINE_ROOT (the host's root, where Wine runs) and
// RIG_WINE_DIR (inside it, a writable folder with the prefix, the program and the firmware).
// Wine gives these devices no USB parent, so following a unit by its port is not tested here.

#include <gtest/gtest.h>

#include <cstdlib>
#include <fstream>
#include <optional>
#include <string>
#include <vector>

#include "vm_support.h"

namespace dorvel::kernel {
namespace {

struct WineRoot {
    std::string root;  // the root Wine runs in, seen from the machine
    std::string dir;   // the scenario's folder, seen from inside that root
};

std::optional<WineRoot> Wine() {
    const char* root = std::getenv("RIG_WINE_ROOT");
    const char* dir = std::getenv("RIG_WINE_DIR");
    if (root == nullptr || dir == nullptr || *root == '\0' || *dir == '\0') {
        return std::nullopt;
    }
    return WineRoot{root, dir};
}

// A Windows path to a file of the scenario's folder: what the program is given, as an operator
// would type it.
std::string WindowsPath(const WineRoot& wine, const std::string& name) {
    std::string path = "Z:" + wine.dir + "/" + name;
    for (char& c : path) {
        c = c == '/' ? '\\' : c;
    }
    return path;
}

std::vector<std::string> InWine(const WineRoot& wine, std::vector<std::string> command) {
    std::vector<std::string> argv = {"/bin/chroot",
                                     wine.root,
                                     "/usr/bin/env",
                                     "-i",
                                     "PATH=/usr/bin:/bin",
                                     "HOME=" + wine.dir + "/home",
                                     "WINEPREFIX=" + wine.dir + "/prefix",
                                     "WINEDEBUG=-all"};
    argv.insert(argv.end(), command.begin(), command.end());
    return argv;
}

CommandResult RunWindowsCli(const WineRoot& wine, const std::vector<std::string>& args) {
    std::vector<std::string> command = {"wine", wine.dir + "/dorvel-isp-cli.exe"};
    command.insert(command.end(), args.begin(), args.end());
    return RunCommand(InWine(wine, command), kCliTimeout);
}

// Wine's server and services for one case. They stay up between the programs of the case (their
// start takes most of a run under emulation) and end with it: Wine's HID driver lists the
// devices when it starts (without udevd nothing tells it of a newcomer), so each case starts it
// again for the device of its own.
class WineSession {
public:
    explicit WineSession(const WineRoot& wine) : m_wine(wine) {
        RunCommand(InWine(m_wine, {"wineserver", "-p"}), std::chrono::seconds(30));
    }
    ~WineSession() {
        RunCommand(InWine(m_wine, {"wineserver", "-k"}), std::chrono::seconds(30));
        RunCommand(InWine(m_wine, {"wineserver", "-w"}), std::chrono::seconds(30));
    }
    WineSession(const WineSession&) = delete;
    WineSession& operator=(const WineSession&) = delete;

private:
    WineRoot m_wine;
};

// The trace's lines without their time column.
std::vector<std::string> Reports(const std::string& path) {
    std::vector<std::string> lines;
    std::ifstream in(path);
    for (std::string line; std::getline(in, line);) {
        const size_t space = line.find(' ');
        lines.push_back(space == std::string::npos ? "" : line.substr(space + 1));
    }
    return lines;
}

// A program whose output is not one JSON document has no result and no log.
std::string ResultOf(const nlohmann::json& doc) {
    return doc.is_object() ? doc.value("result", "") : "";
}

nlohmann::json SlotsOf(const nlohmann::json& doc) {
    return doc.is_object() ? doc.value("slots", nlohmann::json::array()) : nlohmann::json::array();
}

bool HasLine(const nlohmann::json& doc, const std::string& wanted) {
    if (!doc.is_object()) {
        return false;
    }
    for (const auto& line : doc.value("log", nlohmann::json::array())) {
        if (line == wanted) {
            return true;
        }
    }
    return false;
}

struct Scenario {
    const char* name;
    const char* chip;
    const char* file;      // a sample of examples/firmware
    bool listFirst;        // both programs list the device before the session
    const char* settings;  // of the device server; empty: a boot loader that answers everything
    int exitCode;
    const char* result;
    const char* line;  // a log line both programs must write
};

void PrintTo(const Scenario& each, std::ostream* out) {
    *out << each.name;
}

class KernelWindows : public testing::TestWithParam<Scenario> {};

TEST_P(KernelWindows, SameSessionAsTheLinuxProgram) {
    const auto wine = Wine();
    if (!wine) {
        GTEST_SKIP() << "the rig was started without `dorvel-isp-cli.exe` (run-rig --windows-exe)";
    }
    const Scenario& each = GetParam();
    const std::string chip = each.chip;
    const std::string file = each.file;
    std::vector<std::string> server = {"--chip", chip, "--file", Firmware(file)};
    if (*each.settings != '\0') {
        server.insert(server.end(), {"--settings", each.settings});
    }

    const std::vector<std::string> list = {"list", "--chip", chip, "--json"};
    const std::string linuxTrace = "/tmp/windows-case-linux-trace.txt";
    CommandResult linuxRun;
    nlohmann::json linuxList;
    {
        ServerFixture bench(server, 1);
        ASSERT_TRUE(bench.Ready());
        if (each.listFirst) {
            linuxList = JsonOf(RunCli(list));
        }
        linuxRun = RunCli({"program", "--chip", chip, "--file", Firmware(file), "--json", "--yes",
                           "--trace", linuxTrace});
    }
    const nlohmann::json linuxDoc = JsonOf(linuxRun);
    ASSERT_EQ(linuxRun.exitCode, each.exitCode) << linuxRun.err << linuxRun.out;

    const std::string windowsTrace = "windows-trace.txt";
    CommandResult windowsRun;
    CommandResult windowsList;
    {
        ServerFixture bench(server, 1);
        ASSERT_TRUE(bench.Ready());
        const WineSession session(*wine);
        if (each.listFirst) {
            windowsList = RunWindowsCli(*wine, list);
        }
        windowsRun =
            RunWindowsCli(*wine, {"program", "--chip", chip, "--file", WindowsPath(*wine, file),
                                  "--json", "--yes", "--trace", WindowsPath(*wine, windowsTrace)});
    }
    if (each.listFirst) {
        // The same slot but for its path, port and instance text, which are the system's own
        // (Wine's device has no USB parent, so its instance text is its instance ID), and the USB
        // strings: the rig's uhid device has no USB parent to read them from on Linux, while
        // Wine's HID layer makes up its own.
        EXPECT_EQ(windowsList.exitCode, 0) << windowsList.err << windowsList.out;
        nlohmann::json windowsSlots = SlotsOf(JsonOf(windowsList));
        nlohmann::json linuxSlots = SlotsOf(linuxList);
        ASSERT_EQ(windowsSlots.size(), 1u) << windowsList.out;
        ASSERT_EQ(linuxSlots.size(), 1u) << linuxList;
        EXPECT_EQ(windowsSlots[0].value("instance", "").rfind("HID\\VID_", 0), 0u)
            << windowsSlots[0];
        for (nlohmann::json* slot : {&windowsSlots[0], &linuxSlots[0]}) {
            for (const char* own :
                 {"path", "port", "instance", "manufacturer", "product", "serial"}) {
                slot->erase(own);
            }
        }
        EXPECT_EQ(windowsSlots, linuxSlots);
    }
    const nlohmann::json windowsDoc = JsonOf(windowsRun);
    EXPECT_FALSE(windowsRun.timedOut);
    EXPECT_EQ(windowsRun.exitCode, each.exitCode) << windowsRun.err << windowsRun.out;
    EXPECT_EQ(ResultOf(windowsDoc), each.result) << windowsRun.out;
    EXPECT_EQ(ResultOf(linuxDoc), each.result) << linuxRun.out;
    EXPECT_TRUE(HasLine(windowsDoc, each.line)) << windowsRun.out;
    EXPECT_TRUE(HasLine(linuxDoc, each.line)) << linuxRun.out;

    const std::vector<std::string> linuxReports = Reports(linuxTrace);
    const std::vector<std::string> windowsReports =
        Reports(wine->root + wine->dir + "/" + windowsTrace);
    ASSERT_FALSE(linuxReports.empty());
    EXPECT_EQ(windowsReports, linuxReports);
    RigLine("INFO", std::string("dorvel-isp-cli.exe, ") + each.name + ": " +
                        std::to_string(windowsRun.seconds) + " s wall under Wine (Linux " +
                        std::to_string(linuxRun.seconds) + " s), " +
                        std::to_string(windowsReports.size()) + " reports");
}

INSTANTIATE_TEST_SUITE_P(
    Sessions, KernelWindows,
    testing::Values(Scenario{"program", "KR8M454", "KR8M454-sample.KR8", true, "", 0,
                             "Program successfully", "Data Verify OK!!"},
                    // 64-byte reports: another report length through hid.dll, and another
                    // command set.
                    Scenario{"program64", "KR32M3x", "KR32M3x-sample.hex", true, "", 0,
                             "Program successfully", "Data Verify OK!!"},
                    // The device leaves while the program waits for an answer: the report fails
                    // and the session ends at once, as it does on Linux.
                    Scenario{"unplugged", "KR8M454", "KR8M454-sample.KR8", false, "unplug=read@2",
                             1, "Program fail",
                             "Command In :Compare ISP Password (0x02) Failed!!"}),
    [](const testing::TestParamInfo<Scenario>& param) { return std::string(param.param.name); });

}  // namespace
}  // namespace dorvel::kernel
