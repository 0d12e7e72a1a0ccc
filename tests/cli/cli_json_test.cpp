// The --json document of `program` for what a script reads from it: one entry per unit with its
// own log, whether it finished and the note on what went wrong outside its session; the boxes the
// window would have shown; and, with several units (or none), a top level that carries no unit's
// log.

#include <gtest/gtest.h>

#include <ostream>
#include <string>
#include <vector>

#include "cli_files.h"
#include "cli_process.h"

namespace dorvel::test {
namespace {

struct JsonCase {
    std::string name;
    std::string settings;           // of the simulator
    std::vector<std::string> more;  // further options
    std::string count;              // the INI's Count for --rolling; empty: no --rolling
    int exit;
    std::string result;                 // the top-level result
    std::vector<bool> passed;           // per unit, in unit order
    std::vector<std::string> notes;     // per unit: a text the note must hold; empty: no note
    std::vector<std::string> messages;  // how each message begins, in order
};

const JsonCase kCases[] = {
    {"GangOneRefused",
     "clock=fast,devices=3,unit=2:refuse=0x05",
     {"--all"},
     "",
     1,
     "Program fail",
     {true, false, true},
     {"", "", ""},
     {}},
    {"GangAllPassed",
     "clock=fast,devices=2",
     {"--all"},
     "",
     0,
     "Program successfully",
     {true, true},
     {"", ""},
     {}},
    // The first value the INI gives fits its field; the next one does not, so the second unit
    // (one at a time: the units take their values in order) gets no serial and is not
    // programmed, which its note says.
    {"GangSerialRunsOut",
     "clock=fast,devices=2",
     {"--all", "--jobs", "1"},
     "FFFFFFF0",
     4,
     "Program fail",
     {true, false},
     {"", "rolling code could not be taken"},
     {}},
    {"OneUnitPassed", "clock=fast", {}, "", 0, "Program successfully", {true}, {""}, {}},
    // No unit begins: the boxes the window would have shown are all the document has.
    {"NoDeviceMayBeOpened",
     "clock=fast,access=denied",
     {},
     "",
     3,
     "",
     {},
     {},
     {"Can't Find USB HID Device!!", "A matching device was found but this user may not open it"}},
    {"ShortPassword",
     "clock=fast",
     {"--password", "123"},
     "",
     2,
     "",
     {},
     {},
     {"Password should be 8 characters!!", "Wrong Password Format!!"}},
};

void PrintTo(const JsonCase& c, std::ostream* os) {
    *os << c.name;
}

class CliJson : public testing::TestWithParam<JsonCase> {};

TEST_P(CliJson, DocumentCarriesEveryUnitAndTheMessages) {
    const JsonCase& c = GetParam();
    Scratch dir;
    const std::string file = dir.Write("fw.hex", IntelHex({{0, Pattern(0x2000, 3)}}));
    std::vector<std::string> args{"program", "--chip",     "KR32M3x",
                                  "--file",  file,         "--simulate=" + c.settings,
                                  "--json",  "--no-record"};
    args.insert(args.end(), c.more.begin(), c.more.end());
    if (!c.count.empty()) {
        dir.Write("fw.INI", "[Rolling Code]\r\nAddress=0x3000\r\nWord_Length=1\r\nCount=" +
                                c.count + "\r\nStep=10\r\n");
        args.push_back("--rolling");
    }
    const ProcessRun run = RunCli(args);
    ASSERT_TRUE(run.Exited()) << Describe(run);
    EXPECT_EQ(run.exitCode, c.exit) << Describe(run);
    const nlohmann::json doc = ParseJson(run.out);
    EXPECT_EQ(doc.value("exit", -1), c.exit);
    EXPECT_EQ(doc.value("result", ""), c.result) << run.out;

    const nlohmann::json devices = doc.value("devices", nlohmann::json::array());
    ASSERT_EQ(devices.size(), c.passed.size()) << run.out;
    for (size_t i = 0; i < devices.size(); ++i) {
        SCOPED_TRACE("unit " + std::to_string(i + 1));
        const nlohmann::json& unit = devices[i];
        EXPECT_EQ(unit.value("unit", 0), static_cast<int>(i) + 1);
        EXPECT_EQ(unit.value("success", !c.passed[i]), c.passed[i]);
        // Nothing stopped these units: each ran to its end, programmed or not.
        EXPECT_TRUE(unit.value("finished", false)) << unit.dump();
        ASSERT_TRUE(unit.contains("note") && unit["note"].is_string()) << unit.dump();
        const std::string note = unit["note"].get<std::string>();
        if (c.notes[i].empty()) {
            EXPECT_EQ(note, "");
        } else {
            EXPECT_NE(note.find(c.notes[i]), std::string::npos) << note;
        }
        // A unit that ran a session has it all in its own entry.
        if (note.empty()) {
            EXPECT_FALSE(unit.value("log", nlohmann::json::array()).empty()) << unit.dump();
            EXPECT_FALSE(unit.value("stages", nlohmann::json::array()).empty()) << unit.dump();
            EXPECT_FALSE(unit.value("progress", nlohmann::json::array()).empty()) << unit.dump();
        }
    }

    // With several units no one unit's lines stand at the top; with one, its own do.
    for (const char* key : {"log", "stages", "progress"}) {
        SCOPED_TRACE(key);
        ASSERT_TRUE(doc.contains(key) && doc[key].is_array()) << run.out;
        if (c.passed.size() == 1) {
            EXPECT_EQ(doc[key], devices[0][key]);
        } else {
            EXPECT_TRUE(doc[key].empty()) << run.out;
        }
    }

    ASSERT_TRUE(doc.contains("messages") && doc["messages"].is_array()) << run.out;
    const nlohmann::json& messages = doc["messages"];
    ASSERT_EQ(messages.size(), c.messages.size()) << run.out;
    for (size_t i = 0; i < messages.size(); ++i) {
        EXPECT_EQ(messages[i].get<std::string>().rfind(c.messages[i], 0), 0u) << run.out;
    }
}

INSTANTIATE_TEST_SUITE_P(Cli, CliJson, testing::ValuesIn(kCases), CaseName());

// The X'tal question is a box the window shows during the session: messages hold it, after the
// boxes of the search, and without a terminal it is answered No.
TEST(CliJson, TheSessionsQuestionIsAmongTheMessages) {
    const ProcessRun run = RunCli({"program", "--chip", "KR8M454", "--file", Kr8Sample(),
                                   "--simulate=clock=fast,xtal=0", "--json", "--no-record"});
    ASSERT_TRUE(run.Exited()) << Describe(run);
    EXPECT_EQ(run.exitCode, 1) << Describe(run);
    const nlohmann::json doc = ParseJson(run.out);
    EXPECT_EQ(doc.value("messages", nlohmann::json::array()),
              nlohmann::json::array(
                  {"X'tal setting in code option does not match!! Do you want to continue?"}))
        << run.out;
}

}  // namespace
}  // namespace dorvel::test
