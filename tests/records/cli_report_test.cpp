// dorvel-isp-cli's production reports after a gang with one failing unit: the yield per port
// names the failing port, every JSON document has exactly the keys docs/json/records.md
// documents (and the CSV the same names), and the HTML report is written only where it may be.

#include <gtest/gtest.h>
#include <unistd.h>

#include <algorithm>
#include <fstream>
#include <nlohmann/json.hpp>
#include <regex>
#include <set>
#include <sstream>

#include "cli_files.h"
#include "cli_process.h"

namespace dorvel::test {
namespace {

using Args = std::vector<std::string>;

// A gang of four where unit 3 refuses to program, recorded by station line3-a; made once for
// every test here.
class GangRecords : public testing::Test {
protected:
    // Runs once, before the first test: points XDG_STATE_HOME into the scratch folder, writes a
    // firmware image of 0x2000 bytes and programs a simulated gang of four into gang.db as station
    // line3-a. Every test only reads that one database, so the gang is programmed a single time.
    static void SetUpTestSuite() {
        dir = new Scratch();
        setenv("XDG_STATE_HOME", dir->Path("state").c_str(), 1);
        const std::string file = dir->Write("fw.bin", Pattern(0x2000, 3));
        db = dir->Path("gang.db");
        gang = RunCli({"program", "--chip", "KR32M7x", "--file", file, "--yes", "--all",
                       "--simulate=clock=fast,devices=4,unit=3:refuse=0x05", "--db", db,
                       "--station", "line3-a"});
    }
    // Runs once, after the last test; setting the pointer back to null leaves no dangling pointer
    // if the suite is set up again.
    static void TearDownTestSuite() {
        delete dir;
        dir = nullptr;
    }
    // A gang with a failing unit must end with exit code 1; if the gang run went otherwise, every
    // test stops here and shows why, instead of failing on the records it reads.
    void SetUp() override { ASSERT_EQ(gang.exitCode, 1) << Describe(gang); }

    // Takes the arguments by value and wraps them as "records <args> --db <gang.db>", so
    // {"--pareto", "--json"} runs "records --pareto --json --db .../gang.db".
    static ProcessRun Records(Args args) {
        args.insert(args.begin(), "records");
        args.push_back("--db");
        args.push_back(db);
        return RunCli(args);
    }

    // Shared by all tests in the suite and set only by SetUpTestSuite.
    static inline Scratch* dir = nullptr;
    static inline std::string db;
    static inline ProcessRun gang;
};

// The table has a header line and then one line per port in port order, so lines[3] is port 3, the
// one unit that refused; in the JSON, summary[2] is that same port.
TEST_F(GangRecords, YieldPerPortNamesTheFailingPort) {
    const ProcessRun table = Records({"--summary", "--by", "port"});
    ASSERT_EQ(table.exitCode, 0) << Describe(table);
    const std::vector<std::string> lines = Lines(table.out);
    ASSERT_EQ(lines.size(), 5u) << table.out;
    for (size_t port = 1; port <= 4; ++port) {
        const std::string& line = lines[port];
        // rfind with position 0 only matches at the start, so this checks that the line begins
        // with the port name and a space.
        EXPECT_EQ(line.rfind("sim-1." + std::to_string(port) + ":1.0 ", 0), 0u) << table.out;
        EXPECT_NE(line.find(port == 3 ? " 0.0%" : " 100.0%"), std::string::npos) << table.out;
    }

    const ProcessRun json = Records({"--summary", "--by", "port", "--json"});
    ASSERT_EQ(json.exitCode, 0) << Describe(json);
    const nlohmann::json doc = ParseJson(json.out);
    ASSERT_EQ(doc["summary"].size(), 4u) << json.out;
    EXPECT_EQ(doc["summary"][2]["port"], "sim-1.3:1.0");
    EXPECT_EQ(doc["summary"][2]["failed"], 1);
    EXPECT_DOUBLE_EQ(doc["summary"][2]["yield"].get<double>(), 0.0);
    EXPECT_DOUBLE_EQ(doc["summary"][1]["yield"].get<double>(), 1.0);
}

// The single refusal is the only Pareto row; the refused command's code shows in the row's line
// text.
TEST_F(GangRecords, TheParetoCountsTheRefusedCommand) {
    const ProcessRun json = Records({"--pareto", "--json"});
    ASSERT_EQ(json.exitCode, 0) << Describe(json);
    const nlohmann::json rows = ParseJson(json.out)["pareto"];
    ASSERT_EQ(rows.size(), 1u) << json.out;
    EXPECT_EQ(rows[0]["kind"], "failure");
    EXPECT_EQ(rows[0]["count"], 1);
    EXPECT_NE(rows[0]["line"].get<std::string>().find("(0x05)"), std::string::npos) << json.out;
}

// One documented table: the command it documents, the key the rows are under (none for a
// document's own keys), and its keys; a cell naming several keys ("`port`, `station`, ...")
// names the ones of which each run has those it asked for.
struct DocumentedTable {
    // Taken from the marker, starting with "records"; it is run as it stands apart from that first
    // word.
    std::string command;
    // Empty for a "document" marker, whose keys are checked on the document itself.
    std::string rowsKey;
    // Names from first cells that hold exactly one name; always expected.
    std::set<std::string> keys;
    // Names from cells that hold several; one is expected only if the command has "--by <name>".
    std::set<std::string> chosen;
};

// Collects every backquoted name of letters and digits, in order: "`port`, `station`" gives
// {"port", "station"}. A name with an underscore or a dash is not matched.
std::vector<std::string> Names(const std::string& cell) {
    std::vector<std::string> names;
    const std::regex name("`([A-Za-z0-9]+)`");
    for (auto it = std::sregex_iterator(cell.begin(), cell.end(), name);
         it != std::sregex_iterator(); ++it) {
        names.push_back((*it)[1]);
    }
    return names;
}

// Scans the markdown line by line. A marker such as "<!-- rows: records --summary --json: summary
// -->" opens a table; the lazy [^:]*? stops the command at its first colon, so the text after it
// becomes the rows key. Only the first cell of each "| `" line is read. An empty line closes the
// table only once a key has been read, so blank lines between the marker and its table keep it
// open.
std::vector<DocumentedTable> DocumentedTables() {
    std::vector<DocumentedTable> tables;
    const std::regex marker("<!-- (document|rows): (records[^:]*?)(?:: ([a-z]+))? -->");
    std::istringstream text(ReadText(SourcePath("docs/json/records.md")));
    DocumentedTable* open = nullptr;
    for (std::string line; std::getline(text, line);) {
        std::smatch found;
        if (std::regex_match(line, found, marker)) {
            tables.push_back({found[2], found[1] == "rows" ? std::string(found[3]) : "", {}, {}});
            // Taken after push_back, because a push_back may move the earlier tables and leave an
            // older pointer dangling.
            open = &tables.back();
        } else if (open != nullptr && line.rfind("| `", 0) == 0) {
            const std::vector<std::string> names = Names(line.substr(0, line.find('|', 1)));
            (names.size() == 1 ? open->keys : open->chosen).insert(names.begin(), names.end());
        } else if (open != nullptr && line.empty() && !open->keys.empty()) {
            open = nullptr;
        }
    }
    return tables;
}

// Splits on whitespace only; quotes in a command are not honoured.
Args Split(const std::string& command) {
    Args args;
    std::istringstream words(command);
    for (std::string word; words >> word;) {
        args.push_back(word);
    }
    return args;
}

// Only the top-level names of the object; nested keys are not compared.
std::set<std::string> KeysOf(const nlohmann::json& object) {
    std::set<std::string> keys;
    for (const auto& [key, value] : object.items()) {
        keys.insert(key);
    }
    return keys;
}

// Each table's command runs against the gang database. Its expected keys are the fixed ones plus
// each chosen name the command groups by: with chosen {port, station}, "records --summary --by
// port --json" expects port but not station.
TEST_F(GangRecords, EveryDocumentHasExactlyTheDocumentedKeysAndTheCsvTheSameNames) {
    const std::vector<DocumentedTable> tables = DocumentedTables();
    // Without this floor, a marker format the regex no longer matches would give no tables, and
    // the loop would pass while checking nothing.
    ASSERT_GE(tables.size(), 10u) << "the markers of docs/json/records.md were not found";
    for (const DocumentedTable& table : tables) {
        SCOPED_TRACE(table.command + " " + table.rowsKey);
        Args args = Split(table.command);
        // The marker regex makes every command begin with "records", and Records adds that word
        // again.
        args.erase(args.begin());  // "records"
        const ProcessRun json = Records(args);
        ASSERT_EQ(json.exitCode, 0) << Describe(json);
        const nlohmann::json doc = ParseJson(json.out);
        std::set<std::string> expected = table.keys;
        for (const std::string& chosen : table.chosen) {
            if (table.command.find("--by " + chosen) != std::string::npos) {
                expected.insert(chosen);
            }
        }
        if (table.rowsKey.empty()) {
            EXPECT_EQ(KeysOf(doc), expected);
            // A records database that cannot be read: the same keys, the rows empty.
            Args missing = args;
            // Built by hand rather than with Records, so that the only --db given is the missing
            // database and not gang.db as well.
            missing.insert(missing.begin(), "records");
            missing.insert(missing.end(), {"--db", dir->Path("no-such.db")});
            const ProcessRun failed = RunCli(missing);
            // Exit code 4 for an unreadable database, while the JSON still carries every
            // documented key along with the error.
            EXPECT_EQ(failed.exitCode, 4) << Describe(failed);
            const nlohmann::json failedDoc = ParseJson(failed.out);
            EXPECT_EQ(KeysOf(failedDoc), expected) << failed.out;
            EXPECT_EQ(failedDoc.value("error", ""), "records-unavailable") << failed.out;
            continue;
        }
        // An empty rows array would let the per-row loop below pass without comparing anything.
        ASSERT_FALSE(doc[table.rowsKey].empty()) << json.out;
        for (const nlohmann::json& row : doc[table.rowsKey]) {
            EXPECT_EQ(KeysOf(row), expected);
        }
        // The CSV of the same command names its columns as the JSON names its keys.
        std::replace(args.begin(), args.end(), std::string("--json"), std::string("--csv"));
        const ProcessRun csv = Records(args);
        ASSERT_EQ(csv.exitCode, 0) << Describe(csv);
        std::set<std::string> columns;
        // The CSV header is the first line, split on commas with no quoting; at(0) throws if the
        // CSV output is empty.
        std::istringstream header(Lines(csv.out).at(0));
        for (std::string column; std::getline(header, column, ',');) {
            columns.insert(column);
        }
        EXPECT_EQ(columns, expected);
    }
}

// The station filter is written into the report and all four simulated ports appear. Then an
// output path that is a symbolic link must be refused, and the file it points to must still hold
// "keep", so nothing was written through the link.
TEST_F(GangRecords, TheReportIsWrittenOnlyWhereAFileMayBe) {
    const std::string report = dir->Path("r.html");
    const ProcessRun written = Records({"report", "--html", report, "--station", "line3-a"});
    ASSERT_EQ(written.exitCode, 0) << Describe(written);
    const std::string html = ReadText(report);
    EXPECT_NE(html.find("<td>station</td><td>line3-a</td>"), std::string::npos);
    for (const char* port : {"sim-1.1:1.0", "sim-1.2:1.0", "sim-1.3:1.0", "sim-1.4:1.0"}) {
        EXPECT_NE(html.find(port), std::string::npos) << port;
    }

    const std::string target = dir->Write("target.txt", std::string("keep"));
    const std::string link = dir->Path("link.html");
    ASSERT_EQ(symlink(target.c_str(), link.c_str()), 0);
    const ProcessRun refused = Records({"report", "--html", link});
    EXPECT_NE(refused.exitCode, 0) << Describe(refused);
    EXPECT_NE(refused.err.find("symbolic link"), std::string::npos) << Describe(refused);
    EXPECT_EQ(ReadText(target), "keep");
}

// Each of these option sets must end with exit code 2, kept apart from 1 for a failed gang and 4
// for an unreadable database.
TEST_F(GangRecords, WrongReportOptionsAreRefused) {
    for (const Args& args : {Args{"--by", "port"}, Args{"--summary", "--by", "shift"},
                             Args{"report"}, Args{"--pareto", "--throughput"}}) {
        const ProcessRun run = Records(args);
        EXPECT_EQ(run.exitCode, 2) << Describe(run);
    }
}

}  // namespace
}  // namespace dorvel::test
