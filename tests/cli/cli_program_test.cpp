// The program command end to end against the simulated device: what an operator and a script see
// for a success of each family, every exit code, the JSON document and the trace, the device
// choice, the product's IDs and the X'tal question. Nothing here depends on how long a session
// takes: the simulator runs on its fast clock.

#include <gtest/gtest.h>

#include <algorithm>
#include <functional>
#include <regex>
#include <string>
#include <vector>

#include "cli_files.h"
#include "cli_process.h"

namespace dorvel::test {
namespace {

using Args = std::vector<std::string>;

// Builds the argv of a program command with the chip and file first and any extra flags after
// them, in the order given, so every case's flags follow --chip and --file.
Args Program(const std::string& chip, const std::string& file, const Args& more = {}) {
    Args args{"program", "--chip", chip, "--file", file};
    args.insert(args.end(), more.begin(), more.end());
    return args;
}

// True when part occurs anywhere in text; an empty part always counts as found, since find of an
// empty string returns 0.
bool Contains(const std::string& text, const std::string& part) {
    return text.find(part) != std::string::npos;
}

// The "Total Time = %.1f sec" line the dispatcher ends every session log with.
const std::regex kTotalTime(R"(Total Time = \d+\.\d sec)");

// ---------------------------------------------------------------------------------------------
// A success for each family, as a newcomer runs it.

struct FamilyCase {
    const char* name;
    const char* chip;
    // Makes the firmware file for the case inside the test's scratch directory; the KR8 case
    // ignores the directory and returns Kr8Sample() as it stands.
    std::function<std::string(const Scratch&)> file;
};

class FamilySuccess : public testing::TestWithParam<FamilyCase> {};

// The file factory is called with this instance's own Scratch, so no two instances share a
// directory or a written image.
TEST_P(FamilySuccess, EndsInTheSuccessTextWithExitZero) {
    Scratch dir;
    const ProcessRun run =
        RunCli(Program(GetParam().chip, GetParam().file(dir), {"--simulate=clock=fast"}));

    // An assertion rather than an expectation: after a signal or timeout, exitCode stays -1 and
    // the output is cut short, so the checks below would only add noise.
    ASSERT_TRUE(run.Exited()) << Describe(run);
    EXPECT_EQ(run.exitCode, 0) << Describe(run);
    EXPECT_EQ(run.out, "Program successfully\n") << Describe(run);
    // Without a terminal the progress is plain lines on stderr, one per tenth, ending at 100%.
    const std::vector<std::string> lines = Lines(run.err);
    ASSERT_FALSE(lines.empty());
    EXPECT_EQ(lines.back(), "Programming 100%") << run.err;
    EXPECT_NE(std::find(lines.begin(), lines.end(), "Programming 0%"), lines.end()) << run.err;
}

// Four cases cover each input form: the KR8 sample, Intel HEX for both the 32-bit and 8051-type
// chips, and a raw binary for the 32-bit one.
INSTANTIATE_TEST_SUITE_P(
    Cli, FamilySuccess,
    testing::Values(
        FamilyCase{"Kr8For8BitReadmeCommand", "KR8M454",
                   [](const Scratch&) { return Kr8Sample(); }},
        FamilyCase{"HexFor32Bit", "KR32M7x", [](const Scratch& dir) { return Hex32Bit(dir); }},
        FamilyCase{"HexFor8051Type", "KR8M879", [](const Scratch& dir) { return Hex8051(dir); }},
        FamilyCase{"BinFor32Bit", "KR32M7x", [](const Scratch& dir) { return Bin32Bit(dir); }}),
    CaseName());

// ---------------------------------------------------------------------------------------------
// The JSON document and the trace of one session.

TEST(CliProgram, JsonCarriesTheLogInOrderAndTheTraceEveryReport) {
    Scratch dir;
    const std::string trace = dir.Path("session.trace");
    const ProcessRun run = RunCli(
        Program("KR32M3x", Hex32Bit(dir), {"--simulate=clock=fast", "--json", "--trace", trace}));
    ASSERT_TRUE(run.Exited()) << Describe(run);
    EXPECT_EQ(run.exitCode, 0) << Describe(run);

    const nlohmann::json doc = ParseJson(run.out);
    EXPECT_EQ(doc.value("result", ""), "Program successfully");
    EXPECT_EQ(doc.value("exit", -1), 0);
    const std::vector<std::string> log = doc.value("log", std::vector<std::string>{});
    // Five entries: the VID/PID header, the three OK stages and the time line. The dump is cut to
    // 2000 characters so a wrong document still gives a readable failure.
    ASSERT_EQ(log.size(), 5u) << doc.dump(1).substr(0, 2000);
    EXPECT_EQ(log[0], "----VID: 2E7B  PID: 7900-----  No. 000");
    EXPECT_EQ(log[1], "Blank Check OK!!");
    EXPECT_EQ(log[2], "Program OK!!");
    EXPECT_EQ(log[3], "Data Verify OK!!");
    EXPECT_TRUE(std::regex_match(log[4], kTotalTime)) << log[4];
    // Rebuilds the time line from the document's totalTime with the same %.1f format, so the log
    // text and the number must agree. For example, a totalTime of 2.34 must appear as "Total Time
    // = 2.3 sec".
    char expectedTime[64];
    std::snprintf(expectedTime, sizeof expectedTime, "Total Time = %.1f sec",
                  doc.value("totalTime", -1.0));
    EXPECT_EQ(log[4], expectedTime);
    EXPECT_EQ(doc.value("stages", std::vector<int>{}), (std::vector<int>{0, 1}));
    // Progress runs 0..100 through the erase, then again through programming.
    const std::vector<int> progress = doc.value("progress", std::vector<int>{});
    ASSERT_FALSE(progress.empty());
    EXPECT_EQ(progress.front(), 0);
    EXPECT_EQ(progress.back(), 100);
    // Finds the first value followed by a smaller one. For 0,50,100,0,40,100 that is the first
    // 100. The range from the next 0 on must then not fall again, so progress restarts exactly
    // once and only from 100.
    const auto restart =
        std::adjacent_find(progress.begin(), progress.end(), [](int a, int b) { return b < a; });
    ASSERT_NE(restart, progress.end());
    EXPECT_EQ(*restart, 100);
    EXPECT_TRUE(std::is_sorted(restart + 1, progress.end()));

    // One line per feature report: time, direction, exactly the 64 payload bytes.
    const std::regex line(R"((\d+\.\d{3}) (W|R|W!|R!)((?: [0-9A-F]{2}){64}))");
    const std::vector<std::string> lines = Lines(ReadText(trace));
    int writes = 0;
    // Starting at 0.0 means the first time must not be negative; after that each time must be at
    // least the one before it.
    double last = 0.0;
    for (const std::string& text : lines) {
        std::smatch match;
        ASSERT_TRUE(std::regex_match(text, match, line)) << text;
        const double at = std::stod(match[1]);
        EXPECT_GE(at, last) << text;
        last = at;
        // Only plain "W" lines are counted; "W!" lines match the pattern but are left out of the
        // count.
        writes += match[2] == "W" ? 1 : 0;
    }
    // At least 1024 plain writes are required, one report set for each program block.
    EXPECT_GE(writes, 1024) << "every program block is a report set";
    // The default switch report goes first, then Get Firmware Version.
    ASSERT_GE(lines.size(), 2u);
    EXPECT_TRUE(Contains(lines[0], " W AA 55 A5 5A FF 00 33 CC 00")) << lines[0];
    // Searches from the second line for the next plain write, skipping any reads in between. " W "
    // cannot match a "W!" line, because that line has "!" where the space would be.
    const auto request = std::find_if(lines.begin() + 1, lines.end(), [](const std::string& text) {
        return Contains(text, " W ");
    });
    ASSERT_NE(request, lines.end());
    EXPECT_TRUE(Contains(*request, " W 01 AA 55 00")) << *request;
}

// ---------------------------------------------------------------------------------------------
// --quiet and --verbose.

struct VerbosityCase {
    const char* name;
    const char* flag;
    std::vector<std::string> stderrLines;  // stderr must be exactly these, the time aside
};

class Verbosity : public testing::TestWithParam<VerbosityCase> {};

TEST_P(Verbosity, ShowsWhatWasAskedFor) {
    Scratch dir;
    const ProcessRun run =
        RunCli(Program("KR32M7x", Bin32Bit(dir), {"--simulate=clock=fast", GetParam().flag}));
    ASSERT_TRUE(run.Exited()) << Describe(run);
    EXPECT_EQ(run.exitCode, 0) << Describe(run);
    EXPECT_EQ(run.out, "Program successfully\n");
    // Drops every line with a '%' (the progress lines), then replaces a trailing time line with
    // the fixed word "Total Time", so the comparison ignores how long the session took.
    std::vector<std::string> lines = Lines(run.err);
    std::erase_if(lines, [](const std::string& line) { return line.find('%') != line.npos; });
    if (!lines.empty() && std::regex_match(lines.back(), kTotalTime)) {
        lines.back() = "Total Time";
    }
    EXPECT_EQ(lines, GetParam().stderrLines) << run.err;
    // For --quiet, stderr must be empty as a whole. The filtering above would otherwise hide
    // progress lines that quiet must also suppress.
    if (std::string(GetParam().flag) == "--quiet") {
        EXPECT_EQ(run.err, "");
    }
}

// Quiet expects no stderr lines at all; verbose expects the same five log lines the JSON test
// checks, with the time stood in by "Total Time".
INSTANTIATE_TEST_SUITE_P(Cli, Verbosity,
                         testing::Values(VerbosityCase{"Quiet", "--quiet", {}},
                                         VerbosityCase{"VerboseLogsAsItGoes",
                                                       "--verbose",
                                                       {"----VID: 2E7B  PID: 7900-----  No. 000",
                                                        "Blank Check OK!!", "Program OK!!",
                                                        "Data Verify OK!!", "Total Time"}}),
                         CaseName());

// ---------------------------------------------------------------------------------------------
// Every exit code of the contract.

struct ExitCase {
    const char* name;
    std::function<Args(const Scratch&)> args;
    int exitCode;
    // Each text is searched for after the end of the one before it, so the order is checked as
    // well as presence.
    std::vector<std::string> stderrInOrder;  // texts stderr must show, in this order
    std::function<void(const ProcessRun&)> more;
};

class ExitCodes : public testing::TestWithParam<ExitCase> {};

TEST_P(ExitCodes, AreTheContractsAndSayWhatToDo) {
    const ExitCase& c = GetParam();
    Scratch dir;
    const ProcessRun run = RunCli(c.args(dir));
    ASSERT_TRUE(run.Exited()) << Describe(run);
    EXPECT_EQ(run.exitCode, c.exitCode) << Describe(run);
    // When a text is missing, from stays where it was, so the later texts are still searched from
    // the last match and one miss does not fail all the rest. The searches are raw substring
    // finds, so a text may match across line breaks.
    size_t from = 0;
    for (const std::string& text : c.stderrInOrder) {
        const size_t at = run.err.find(text, from);
        EXPECT_NE(at, std::string::npos) << "stderr lacks, in order: " << text << "\n"
                                         << Describe(run);
        from = at == std::string::npos ? from : at + text.size();
    }
    if (c.more) {
        c.more(run);
    }
}

// Holds the session that the refused command ended: the next-to-last log line names command 0x05,
// the last one is still the time line, and the program stage must never report OK.
void FaultLoggedInJson(const ProcessRun& run) {
    const nlohmann::json doc = ParseJson(run.out);
    EXPECT_EQ(doc.value("result", ""), "Program fail");
    EXPECT_EQ(doc.value("exit", -1), 1);
    const std::vector<std::string> log = doc.value("log", std::vector<std::string>{});
    ASSERT_GE(log.size(), 2u) << run.out;
    EXPECT_EQ(log[log.size() - 2], "Command Response :Enable Program (0x05) Failed!!");
    EXPECT_TRUE(std::regex_match(log.back(), kTotalTime)) << log.back();
    EXPECT_EQ(std::count(log.begin(), log.end(), "Program OK!!"), 0);
}

// A session never began: there is no "Programming" progress on stderr and no success text on
// stdout, which the exit-2 and exit-3 cases need beyond their exit code.
void NoSessionRan(const ProcessRun& run) {
    EXPECT_FALSE(Contains(run.err, "Programming")) << run.err;
    EXPECT_FALSE(Contains(run.out, "Program successfully")) << run.out;
}

INSTANTIATE_TEST_SUITE_P(
    Cli, ExitCodes,
    testing::Values(
        ExitCase{"SessionFailsOnASimulatedFault",
                 [](const Scratch& dir) {
                     // The refused code 0x05 is the "Enable Program (0x05)" that FaultLoggedInJson
                     // expects in the log's failure line.
                     return Program("KR32M3x", Hex32Bit(dir),
                                    {"--simulate=clock=fast,refuse=0x05", "--json"});
                 },
                 1,
                 {},
                 FaultLoggedInJson},
        ExitCase{"UnknownChipNamesTheClosest",
                 [](const Scratch& dir) {
                     // A name one character short of KR32M7x: stderr must show what was typed,
                     // then the closest known chip after it.
                     return Program("KR32M7", Hex32Bit(dir), {"--simulate=clock=fast"});
                 },
                 2,
                 {"KR32M7", "KR32M7x"},
                 NoSessionRan},
        ExitCase{"SevenDigitPasswordShowsBothBoxes",
                 [](const Scratch&) {
                     // A seven-character password: both messages must appear, the length one
                     // first.
                     return Program("KR8M454", Kr8Sample(),
                                    {"--simulate=clock=fast", "--password", "1234567"});
                 },
                 2,
                 {"Password should be 8 characters!!", "Wrong Password Format!!"},
                 NoSessionRan},
        ExitCase{"MissingFile",
                 [](const Scratch& dir) {
                     return Program("KR32M7x", dir.Path("absent.hex"), {"--simulate=clock=fast"});
                 },
                 2,
                 {"absent.hex"},
                 NoSessionRan},
        ExitCase{"SeveralDevicesWithoutAChoiceListsThem",
                 [](const Scratch& dir) {
                     // The slot numbers are matched with spaces around them, so " 1 " cannot be
                     // found inside a longer number or an instance name.
                     return Program("KR32M7x", Bin32Bit(dir), {"--simulate=clock=fast,devices=3"});
                 },
                 2,
                 {"3 devices found", "--device", " 0 ", " 1 ", " 2 "},
                 NoSessionRan},
        ExitCase{"NoDevice",
                 [](const Scratch& dir) {
                     // A product that answers under other IDs than the ones searched for.
                     return Program("KR32M7x", Bin32Bit(dir),
                                    {"--simulate=clock=fast,user-mode=inplace,product=1234:5678"});
                 },
                 3,
                 {"Can't Find USB HID Device!!"},
                 NoSessionRan},
        ExitCase{"DeviceSeenButNotOpenableNamesTheUdevRule",
                 [](const Scratch& dir) {
                     // With access=denied the device is found but cannot be opened; the message
                     // must go on to name the udev rules file.
                     return Program("KR32M7x", Bin32Bit(dir),
                                    {"--simulate=clock=fast,access=denied"});
                 },
                 3,
                 {"Can't Find USB HID Device!!", "may not open", "70-dorvel-isp.rules"},
                 NoSessionRan},
        ExitCase{"ListFindsNothing",
                 [](const Scratch&) {
                     // The list command gets the same exit 3 as program when the product answers
                     // only under IDs that were not searched for.
                     return Args{"list", "--chip", "KR32M7x",
                                 "--simulate=clock=fast,user-mode=inplace,product=1234:5678"};
                 },
                 3,
                 {"No device found"},
                 {}},
        ExitCase{
            "ListSeesADeviceItMayNotOpen",
            [](const Scratch&) {
                return Args{"list", "--chip", "KR32M7x", "--simulate=clock=fast,access=denied"};
            },
            3,
            {"70-dorvel-isp.rules"},
            {}},
        ExitCase{"DeviceHeldByAnotherProgramSaysSo",
                 [](const Scratch& dir) {
                     // With access=in-use the device is held elsewhere; the message must say so,
                     // not only report the device as missing.
                     return Program("KR32M7x", Bin32Bit(dir),
                                    {"--simulate=clock=fast,access=in-use"});
                 },
                 3,
                 {"Can't Find USB HID Device!!", "another program is using it"},
                 NoSessionRan},
        ExitCase{
            "ListSeesADeviceAnotherProgramHolds",
            [](const Scratch&) {
                return Args{"list", "--chip", "KR32M7x", "--simulate=clock=fast,access=in-use"};
            },
            3,
            {"another program is using it", "Close the other program"},
            {}}),
    CaseName());

// ---------------------------------------------------------------------------------------------
// Several devices: --all and --device.

TEST(CliProgram, AllReportsEveryUnitAndFailsWhenTheyFail) {
    Scratch dir;
    const ProcessRun run = RunCli(Program(
        "KR32M7x", Bin32Bit(dir), {"--simulate=clock=fast,devices=3,refuse=0x05", "--all"}));
    ASSERT_TRUE(run.Exited()) << Describe(run);
    EXPECT_EQ(run.exitCode, 1) << Describe(run);
    std::vector<std::string> lines = Lines(run.out);
    ASSERT_GE(lines.size(), 3u) << run.out;
    // Only the first three stdout lines are per-unit results. Sorting them and running unique
    // proves each of the three names a different instance: unique returns end only when there are
    // no neighbours that repeat.
    lines.resize(3);  // the result lines; the summary follows
    std::vector<std::string> instances;
    for (const std::string& line : lines) {
        const size_t colon = line.find(": ");
        ASSERT_NE(colon, std::string::npos) << line;
        EXPECT_EQ(line.substr(colon + 2), "Program fail");
        instances.push_back(line.substr(0, colon));
    }
    std::sort(instances.begin(), instances.end());
    EXPECT_EQ(std::unique(instances.begin(), instances.end()), instances.end()) << run.out;
}

struct DeviceCase {
    const char* name;
    int slot;
    bool byInstance;
};

class DeviceChoice : public testing::TestWithParam<DeviceCase> {};

TEST_P(DeviceChoice, ProgramsOnlyTheChosenUnit) {
    const DeviceCase& c = GetParam();
    // The device list runs first to learn the instance string of each slot, so the program run can
    // be checked against what list reported.
    const ProcessRun listed =
        RunCli({"list", "--chip", "KR32M7x", "--simulate=clock=fast,devices=3", "--json"});
    ASSERT_EQ(listed.exitCode, 0) << Describe(listed);
    const nlohmann::json slots = ParseJson(listed.out).value("slots", nlohmann::json::array());
    ASSERT_EQ(slots.size(), 3u) << listed.out;
    const std::string instance = slots[c.slot].value("instance", "");
    ASSERT_FALSE(instance.empty());

    Scratch dir;
    // The device is chosen either by its instance string or by its slot number in decimal. Slot 2
    // and slot 1 both test a unit other than the first.
    const std::string choice = c.byInstance ? instance : std::to_string(c.slot);
    const ProcessRun run =
        RunCli(Program("KR32M7x", Bin32Bit(dir),
                       {"--simulate=clock=fast,devices=3", "--device", choice, "--json"}));
    ASSERT_TRUE(run.Exited()) << Describe(run);
    EXPECT_EQ(run.exitCode, 0) << Describe(run);
    const nlohmann::json doc = ParseJson(run.out);
    EXPECT_EQ(doc.value("result", ""), "Program successfully");
    const nlohmann::json devices = doc.value("devices", nlohmann::json::array());
    // Exactly one device entry may appear, and it must carry the chosen slot and instance, so no
    // other unit was programmed.
    ASSERT_EQ(devices.size(), 1u) << run.out;
    EXPECT_EQ(devices[0].value("instance", ""), instance);
    EXPECT_EQ(devices[0].value("slot", -1), c.slot);
}

INSTANTIATE_TEST_SUITE_P(Cli, DeviceChoice,
                         testing::Values(DeviceCase{"ByIndex", 2, false},
                                         DeviceCase{"ByInstance", 1, true}),
                         CaseName());

// ---------------------------------------------------------------------------------------------
// The product's IDs: the search by --vid/--pid, then the switch into the boot loader.

struct IdsCase {
    const char* name;
    Args ids;
};

class ProductIds : public testing::TestWithParam<IdsCase> {};

TEST_P(ProductIds, FindTheProductAndSwitchIt) {
    Scratch dir;
    // These are the same simulator settings that make the NoDevice case fail with exit 3. Adding
    // --vid/--pid for 1234:5678 must make the same run succeed.
    Args more{"--simulate=clock=fast,user-mode=inplace,product=1234:5678"};
    more.insert(more.end(), GetParam().ids.begin(), GetParam().ids.end());
    const ProcessRun run = RunCli(Program("KR32M7x", Bin32Bit(dir), more));
    ASSERT_TRUE(run.Exited()) << Describe(run);
    EXPECT_EQ(run.exitCode, 0) << Describe(run);
    EXPECT_EQ(run.out, "Program successfully\n");
}

// The IDs as list takes them too: bare or with the 0x prefix.
INSTANTIATE_TEST_SUITE_P(Cli, ProductIds,
                         testing::Values(IdsCase{"Bare", {"--vid", "1234", "--pid", "5678"}},
                                         IdsCase{"WithPrefix",
                                                 {"--vid", "0x1234", "--pid", "0x5678"}}),
                         CaseName());

// ---------------------------------------------------------------------------------------------
// The X'tal question: the simulated chip's oscillator bits differ from the image's.

struct XtalCase {
    const char* name;
    Args more;
    ProcessOptions process;
    int exitCode;
    const char* answerShown;
};

class XtalQuestion : public testing::TestWithParam<XtalCase> {};

TEST_P(XtalQuestion, IsAnsweredByYesTheTerminalOrNo) {
    const XtalCase& c = GetParam();
    // xtal=0 makes the simulated chip's oscillator bits differ from the sample's, which forces the
    // question; each case's flags are appended after it.
    Args more{"--simulate=clock=fast,xtal=0"};
    more.insert(more.end(), c.more.begin(), c.more.end());
    // c.process sets standard input: /dev/null by default, or a pseudo-terminal that receives the
    // typed "y\n".
    const ProcessRun run = RunCli(Program("KR8M454", Kr8Sample(), more), c.process);
    ASSERT_TRUE(run.Exited()) << Describe(run);
    EXPECT_EQ(run.exitCode, c.exitCode) << Describe(run);
    EXPECT_TRUE(
        Contains(run.err, "X'tal setting in code option does not match!! Do you want to continue?"))
        << run.err;
    EXPECT_TRUE(Contains(run.err, c.answerShown)) << run.err;
    // "Programming" appears exactly when the exit code is 0: a "no" answer must stop the run
    // before any session.
    EXPECT_EQ(Contains(run.err, "Programming"), c.exitCode == 0) << run.err;
    EXPECT_EQ(run.out, c.exitCode == 0 ? "Program successfully\n" : "Program fail\n");
}

INSTANTIATE_TEST_SUITE_P(
    Cli, XtalQuestion,
    testing::Values(XtalCase{"NoTerminalAnswersNo", {}, {}, 1, "[y/N] n (no terminal"},
                    XtalCase{"YesAnswersYes", {"--yes"}, {}, 0, "[y/N] y (--yes)"},
                    XtalCase{"TerminalAnswersYes", {}, TerminalTyping("y\n"), 0, "[y/N] "}),
    CaseName());

// The PostgreSQL client and the libraries it brings take several milliseconds at every start; a
// line runs the program once per unit, and most stations never use it. It is loaded only when a
// postgresql:// database is opened.
TEST(CliProgram, StartsWithoutThePostgresClientLibrary) {
    // The dynamic loader lists what it would load, and runs nothing.
    ::setenv("LD_TRACE_LOADED_OBJECTS", "1", 1);
    // The child inherits the variable through the environment. It is removed right after, so later
    // runs in this process start normally.
    const ProcessRun run = RunCli({"chips"});
    ::unsetenv("LD_TRACE_LOADED_OBJECTS");
    ASSERT_TRUE(run.Exited()) << Describe(run);
    // Finding libc.so shows the loader's listing really came out, so the missing libpq means
    // something and is not just empty output.
    EXPECT_NE(run.out.find("libc.so"), std::string::npos) << run.out;
    EXPECT_EQ(run.out.find("libpq"), std::string::npos) << run.out;
}

}  // namespace
}  // namespace dorvel::test
