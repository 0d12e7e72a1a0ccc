// The documented JSON keys against the program's real documents: every key a docs/json table
// lists is in the document, and nothing else is, on success and on failure alike; a failure
// carries one of the documented error words, a success none.

#include <gtest/gtest.h>

#include <algorithm>
#include <map>
#include <ostream>
#include <set>
#include <string>
#include <vector>

#include "cli_files.h"
#include "cli_process.h"

namespace dorvel::test {
namespace {

// The keys of one markdown file's tables: "" for the document's own keys (under "## Keys" or
// "## Shared keys"), else the array named in backquotes in the heading ("## Each entry of
// `devices`") for the keys of its entries.
using KeyTables = std::map<std::string, std::set<std::string>>;

std::string TableOwner(const std::string& heading) {
    const size_t open = heading.find('`');
    const size_t close = open == std::string::npos ? open : heading.find('`', open + 1);
    return close == std::string::npos ? "" : heading.substr(open + 1, close - open - 1);
}

// The first cell of each row when it is one name in backquotes: "| `result` | text | ..."
std::string FirstCellName(const std::string& line) {
    if (line.rfind("| `", 0) != 0) {
        return {};
    }
    const size_t close = line.find('`', 3);
    return close == std::string::npos ? "" : line.substr(3, close - 3);
}

KeyTables ReadKeyTables(const std::string& file, const std::string& onlyUnder = "") {
    KeyTables tables;
    std::string owner;
    bool inKeys = false;
    for (const std::string& line : Lines(ReadText(SourcePath("docs/json/" + file)))) {
        if (line.rfind("## ", 0) == 0) {
            inKeys = onlyUnder.empty() ? true : line == onlyUnder;
            owner = TableOwner(line);
            continue;
        }
        const std::string name = FirstCellName(line);
        if (inKeys && !name.empty()) {
            tables[owner].insert(name);
        }
    }
    return tables;
}

std::set<std::string> SharedKeys() {
    return ReadKeyTables("README.md", "## Shared keys")[""];
}

std::set<std::string> ErrorWords() {
    return ReadKeyTables("README.md", "## Error words")[""];
}

std::set<std::string> KeysOf(const nlohmann::json& object) {
    std::set<std::string> keys;
    for (const auto& [key, value] : object.items()) {
        keys.insert(key);
    }
    return keys;
}

std::string Joined(const std::set<std::string>& keys) {
    std::string text;
    for (const std::string& key : keys) {
        text += key + " ";
    }
    return text;
}

struct SchemaCase {
    std::string name;
    std::string doc;  // the file under docs/json
    std::vector<std::string> args;
    int exit;
    std::string error;                  // the error word; empty for success
    std::vector<std::string> nonEmpty;  // arrays whose entries are checked: they must have some
};

std::string Firmware() {
    return SourcePath("examples/firmware/KR32M3x-sample.hex");
}

// Stands for a file in the test's own folder.
const std::string kOut = "@out";

const SchemaCase kCases[] = {
    {"ProgramPassed",
     "program.md",
     {"program", "--chip", "KR32M3x", "--file", Firmware(), "--simulate=clock=fast", "--no-record"},
     0,
     "",
     {"devices"}},
    {"ProgramUnitFailed",
     "program.md",
     {"program", "--chip", "KR32M3x", "--file", Firmware(), "--simulate=clock=fast,refuse=0x05",
      "--no-record"},
     1,
     "session-failed",
     {"devices"}},
    {"ProgramGangFailed",
     "program.md",
     {"program", "--chip", "KR32M3x", "--file", Firmware(),
      "--simulate=clock=fast,devices=2,unit=2:refuse=0x05", "--all", "--no-record"},
     1,
     "session-failed",
     {"devices"}},
    {"ProgramUnknownChip",
     "program.md",
     {"program", "--chip", "KR32M3y", "--file", Firmware(), "--simulate", "--no-record"},
     2,
     "bad-input",
     {}},
    {"ProgramNoDevice",
     "program.md",
     {"program", "--chip", "KR32M3x", "--file", Firmware(), "--simulate=clock=fast,access=denied",
      "--no-record"},
     3,
     "no-device",
     {}},
    {"ProgramSeveralUnitsNoneChosen",
     "program.md",
     {"program", "--chip", "KR32M3x", "--file", Firmware(), "--simulate=clock=fast,devices=2",
      "--no-record"},
     2,
     "bad-input",
     {}},
    {"ListFound", "list.md", {"list", "--simulate=devices=2"}, 0, "", {"slots"}},
    {"ListNothing", "list.md", {"list", "--simulate=access=denied"}, 3, "no-device", {}},
    {"ListBadIds", "list.md", {"list", "--vid", "2E7B"}, 2, "bad-input", {}},
    {"ChipsAll", "chips.md", {"chips"}, 0, "", {"chips"}},
    {"ImageWritten",
     "image.md",
     {"image", "--chip", "KR32M3x", "--file", Firmware(), "--out", kOut},
     0,
     "",
     {}},
    {"ImageMissingFile",
     "image.md",
     {"image", "--chip", "KR32M3x", "--file", "/nonexistent/fw.hex", "--out", kOut},
     2,
     "bad-input",
     {}},
    {"ImageUnknownChip",
     "image.md",
     {"image", "--chip", "KR32M3y", "--file", Firmware(), "--out", kOut},
     2,
     "bad-input",
     {}},
};

void PrintTo(const SchemaCase& c, std::ostream* os) {
    *os << c.name;
}

class CliJsonSchema : public testing::TestWithParam<SchemaCase> {};

TEST_P(CliJsonSchema, DocumentHasExactlyTheDocumentedKeys) {
    const SchemaCase& c = GetParam();
    Scratch dir;
    std::vector<std::string> args = c.args;
    std::replace(args.begin(), args.end(), kOut, dir.Path("image.bin"));
    args.push_back("--json");
    const ProcessRun run = RunCli(args);
    ASSERT_TRUE(run.Exited()) << Describe(run);
    ASSERT_EQ(run.exitCode, c.exit) << Describe(run);
    const nlohmann::json doc = ParseJson(run.out);
    ASSERT_TRUE(doc.is_object()) << run.out;

    const KeyTables tables = ReadKeyTables(c.doc);
    const std::set<std::string> shared = SharedKeys();
    ASSERT_FALSE(shared.empty());
    ASSERT_TRUE(tables.contains("")) << c.doc << " has no table of keys";
    std::set<std::string> expected = tables.at("");
    expected.insert(shared.begin(), shared.end());
    EXPECT_EQ(Joined(KeysOf(doc)), Joined(expected)) << run.out;

    EXPECT_EQ(doc.value("program", ""), "dorvel-isp-cli");
    EXPECT_EQ(doc.value("exit", -1), c.exit);
    if (c.error.empty()) {
        EXPECT_TRUE(doc["error"].is_null()) << run.out;
        EXPECT_EQ(doc.value("errorMessage", "?"), "") << run.out;
    } else {
        EXPECT_EQ(doc.value("error", ""), c.error) << run.out;
        EXPECT_TRUE(ErrorWords().contains(c.error)) << c.error << " is not documented";
        EXPECT_FALSE(doc.value("errorMessage", "").empty()) << run.out;
        // The sentence is on stderr, with the program's one prefix.
        EXPECT_NE(run.err.find("dorvel-isp-cli: error: "), std::string::npos) << run.err;
    }
    for (const auto& [owner, keys] : tables) {
        if (owner.empty()) {
            continue;
        }
        SCOPED_TRACE(owner);
        ASSERT_TRUE(doc.contains(owner) && doc[owner].is_array()) << run.out;
        const bool mustHaveEntries =
            std::find(c.nonEmpty.begin(), c.nonEmpty.end(), owner) != c.nonEmpty.end();
        EXPECT_TRUE(!mustHaveEntries || !doc[owner].empty()) << run.out;
        for (const nlohmann::json& entry : doc[owner]) {
            EXPECT_EQ(Joined(KeysOf(entry)), Joined(keys)) << entry.dump();
        }
    }
}

INSTANTIATE_TEST_SUITE_P(Cli, CliJsonSchema, testing::ValuesIn(kCases), CaseName());

// USB IDs are one form in every document: the boot loader's PID that chips gives is the text list
// shows for the unit found in it.
TEST(CliJsonSchema, ChipsAndListGiveTheSameIdText) {
    const ProcessRun chips = RunCli({"chips", "--json"});
    const ProcessRun list = RunCli({"list", "--chip", "KR32M3x", "--simulate", "--json"});
    ASSERT_EQ(chips.exitCode, 0) << Describe(chips);
    ASSERT_EQ(list.exitCode, 0) << Describe(list);
    const nlohmann::json entries = ParseJson(chips.out)["chips"];
    const auto entry = std::find_if(entries.begin(), entries.end(), [](const nlohmann::json& e) {
        return e.value("name", "") == "KR32M3x";
    });
    ASSERT_NE(entry, entries.end());
    const nlohmann::json slots = ParseJson(list.out)["slots"];
    ASSERT_EQ(slots.size(), 1u) << list.out;
    EXPECT_EQ((*entry)["pid"], "7900");
    EXPECT_EQ((*entry)["pid"], slots[0]["pid"]);
    EXPECT_EQ((*entry)["vid"], slots[0]["vid"]);
    EXPECT_TRUE((*entry)["pid"].is_string());
}

}  // namespace
}  // namespace dorvel::test
