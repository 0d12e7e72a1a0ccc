// The records as someone hostile or unlucky meets them: passwords in a database's name, text that
// is not UTF-8 in a record. A password is never printed, in text or JSON; a record the line's
// server refuses does not hold the records behind it; JSON is always printed whole.

#include <gtest/gtest.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cstdlib>
#include <filesystem>
#include <functional>
#include <memory>
#include <nlohmann/json.hpp>
#include <string>
#include <vector>

#include "cli_files.h"
#include "cli_process.h"
#include "pg_server.h"
#include "records/sqlite_store.h"
#include "records/unit_record.h"

namespace dorvel::test {
namespace {

using Args = std::vector<std::string>;

bool Contains(const std::string& text, const std::string& part) {
    return text.find(part) != std::string::npos;
}

class WithServer : public testing::Test {
protected:
    void SetUp() override {
        const std::string missing = PgServer::Missing();
        if (!missing.empty()) {
            GTEST_SKIP() << missing;
        }
        server = std::make_unique<PgServer>();
        ASSERT_TRUE(server->Start()) << server->Error();
        // "postgresql://postgres@/postgres?host=FOLDER": the socket's folder, for other texts.
        const std::string uri = server->Uri();
        socketFolder = uri.substr(uri.find("?host=") + 6);
        file = dir.Write("fw.bin", Pattern(0x2000, 5));
        setenv("XDG_STATE_HOME", dir.Path("state").c_str(), 1);
    }
    std::unique_ptr<PgServer> server;
    std::string socketFolder;
    Scratch dir;
    std::string file;
};

// ---------------------------------------------------------------------------------------------
// Passwords.

struct SecretCase {
    const char* name;
    // The database's name, made from the server's socket folder; holds "hunter2" as a password.
    std::function<std::string(const std::string& folder)> db;
    int exitCode;
};

const std::vector<SecretCase> kSecretDbs = {
    // The server takes anyone here; the password is only carried, and must not be shown.
    {"UserinfoAccepted",
     [](const std::string& f) { return "postgresql://postgres:hunter2@/postgres?host=" + f; }, 0},
    {"ParameterAccepted",
     [](const std::string& f) {
         return "postgresql://postgres@/postgres?host=" + f + "&password=hunter2";
     },
     0},
    // The client library quotes the token it cannot decode: the password itself.
    {"UserinfoBadEscape",
     [](const std::string& f) { return "postgresql://postgres:hunter2%zz@/postgres?host=" + f; },
     4},
    {"ParameterNoSuchDatabase",
     [](const std::string& f) {
         return "postgresql://postgres@/nodb?host=" + f + "&password=hunter2";
     },
     4},
    {"UserinfoNoServer",
     [](const std::string& f) {
         return "postgresql://postgres:hunter2@/postgres?host=" + f + "/absent";
     },
     4},
};

struct SecretDoor {
    const char* name;
    std::function<Args(const std::string& db, const Scratch& dir, const std::string& file)> args;
};

const std::vector<SecretDoor> kSecretDoors = {
    {"Records",
     [](const std::string& db, const Scratch&, const std::string&) {
         return Args{"records", "--db", db};
     }},
    {"RecordsJson",
     [](const std::string& db, const Scratch&, const std::string&) {
         return Args{"records", "--db", db, "--json"};
     }},
    {"Sync",
     [](const std::string& db, const Scratch& dir, const std::string&) {
         return Args{"records", "--sync", "--db", db, "--local", dir.Path("local.db")};
     }},
    {"ProgramJson",
     [](const std::string& db, const Scratch& dir, const std::string& file) {
         return Args{"program",
                     "--chip",
                     "KR32M7x",
                     "--file",
                     file,
                     "--simulate=clock=fast",
                     "--json",
                     "--db",
                     db,
                     "--local",
                     dir.Path("local.db")};
     }},
};

class Passwords : public WithServer,
                  public testing::WithParamInterface<std::tuple<SecretDoor, SecretCase>> {};

TEST_P(Passwords, AreNeverPrinted) {
    const auto& [door, secret] = GetParam();
    const ProcessRun run = RunCli(door.args(secret.db(socketFolder), dir, file));
    ASSERT_TRUE(run.Exited()) << Describe(run);
    EXPECT_EQ(run.exitCode, secret.exitCode) << Describe(run);
    EXPECT_FALSE(Contains(run.out, "hunter2")) << Describe(run);
    EXPECT_FALSE(Contains(run.err, "hunter2")) << Describe(run);
    if (secret.exitCode != 0) {
        // Still names what went wrong.
        EXPECT_TRUE(Contains(run.err + run.out, "Records database")) << Describe(run);
    }
}

INSTANTIATE_TEST_SUITE_P(Records, Passwords,
                         testing::Combine(testing::ValuesIn(kSecretDoors),
                                          testing::ValuesIn(kSecretDbs)),
                         [](const testing::TestParamInfo<std::tuple<SecretDoor, SecretCase>>& row) {
                             return std::string(std::get<0>(row.param).name) +
                                    std::get<1>(row.param).name;
                         });

// ---------------------------------------------------------------------------------------------
// Text that is not UTF-8.

const std::string kLatin1Station =
    "Pr\xfc"
    "fplatz-3";  // ISO 8859-1, as an old station's host name

// A unit programmed and recorded at a station whose name is not UTF-8: its JSON is printed whole,
// the bad byte as U+FFFD, and the record keeps the name's own bytes.
TEST(TextNotUtf8, JsonIsPrintedWholeAndTheRecordKeepsTheBytes) {
    Scratch dir;
    setenv("XDG_STATE_HOME", dir.Path("state").c_str(), 1);
    const std::string db = dir.Path("rec.db");
    const std::string file = dir.Write("fw\xe9.bin", Pattern(0x2000, 5));
    const ProcessRun program =
        RunCli({"program", "--chip", "KR32M7x", "--file", file, "--simulate=clock=fast", "--json",
                "--db", db, "--station", kLatin1Station});
    ASSERT_EQ(program.exitCode, 0) << Describe(program);
    EXPECT_EQ(ParseJson(program.out)["file"].get<std::string>(), dir.Path("fw\xef\xbf\xbd.bin"));

    const std::string replaced =
        "Pr\xef\xbf\xbd"
        "fplatz-3";
    for (const Args& args : {Args{"records", "--db", db, "--json"},
                             Args{"records", "--db", db, "--summary", "--json"}}) {
        const ProcessRun run = RunCli(args);
        ASSERT_EQ(run.exitCode, 0) << Describe(run);
        const nlohmann::json doc = ParseJson(run.out);
        const nlohmann::json rows = doc.contains("summary") ? doc["summary"] : doc["records"];
        ASSERT_EQ(rows.size(), 1u) << run.out;
        EXPECT_EQ(rows[0]["station"], replaced) << run.out;
    }
    const ProcessRun csv = RunCli({"records", "--db", db, "--csv"});
    EXPECT_TRUE(Contains(csv.out, "," + kLatin1Station + ",")) << "the record lost its bytes";
}

// A station name a spreadsheet would run as a formula is exported as text; JSON and the records
// keep it as it is.
TEST(CsvExport, CellsASpreadsheetWouldRunAreInert) {
    const struct {
        std::string station;
        std::string cell;  // as the CSV line must hold it
    } cases[] = {
        {"=HYPERLINK(\"http://x\",\"y\")", "\"'=HYPERLINK(\"\"http://x\"\",\"\"y\"\")\""},
        {"+1+1", "'+1+1"},
        {"-2+3", "'-2+3"},
        {"@SUM(A1:A9)", "'@SUM(A1:A9)"},
        {"line-3", "line-3"},
    };
    Scratch dir;
    setenv("XDG_STATE_HOME", dir.Path("state").c_str(), 1);
    const std::string db = dir.Path("rec.db");
    const std::string file = dir.Write("fw.bin", Pattern(0x2000, 5));
    for (const auto& c : cases) {
        ASSERT_EQ(RunCli({"program", "--chip", "KR32M7x", "--file", file, "--simulate=clock=fast",
                          "--db", db, "--station", c.station, "--quiet"})
                      .exitCode,
                  0);
        const ProcessRun csv = RunCli({"records", "--db", db, "--csv", "--station", c.station});
        ASSERT_EQ(csv.exitCode, 0) << Describe(csv);
        const std::vector<std::string> lines = Lines(csv.out);
        ASSERT_EQ(lines.size(), 2u) << csv.out;
        EXPECT_TRUE(Contains(lines[1], "," + c.cell + ",")) << c.station << "\n" << lines[1];
        const ProcessRun json = RunCli({"records", "--db", db, "--json", "--station", c.station});
        EXPECT_EQ(ParseJson(json.out)["records"][0]["station"], c.station);
    }
}

UnitRecord Kept(const std::string& key, const std::string& station) {
    UnitRecord record;
    record.key = key;
    record.timeUtc = "2026-12-13T08:00:0" + key.substr(key.size() - 1) + "Z";
    record.station = station;
    record.port = "1-2:1.0";
    record.chip = "KR32M7x";
    record.firmware = "fw.bin";
    record.firmwareSha256 = std::string(64, '0');
    record.result = "passed";
    return record;
}

// The line's server refuses a record whose text is not UTF-8; the records kept behind it are
// sent all the same, and the refused one stays kept and is named.
TEST_F(WithServer, SyncSendsTheRecordsBehindOneTheServerRefuses) {
    const std::string local = dir.Path("local.db");
    {
        std::string error;
        auto store = SqliteStore::Open(local, error);
        ASSERT_TRUE(store) << error;
        ASSERT_TRUE(store->WritePending(Kept("key-1", kLatin1Station)));
        ASSERT_TRUE(store->WritePending(Kept("key-2", "s2")));
        ASSERT_TRUE(store->WritePending(Kept("key-3", "s3")));
    }
    const ProcessRun sync = RunCli({"records", "--sync", "--db", server->Uri(), "--local", local});
    EXPECT_EQ(sync.exitCode, 4) << Describe(sync);
    EXPECT_TRUE(Contains(sync.out, "2 records sent")) << Describe(sync);
    EXPECT_TRUE(Contains(sync.err, "key-1")) << Describe(sync);
    EXPECT_TRUE(Contains(sync.err, "1 records refused")) << Describe(sync);

    const ProcessRun shared = RunCli({"records", "--db", server->Uri(), "--json"});
    ASSERT_EQ(shared.exitCode, 0) << Describe(shared);
    EXPECT_EQ(ParseJson(shared.out)["records"].size(), 2u) << shared.out;
    std::vector<UnitRecord> waiting;
    std::string error;
    auto store = SqliteStore::Open(local, error);
    ASSERT_TRUE(store) << error;
    ASSERT_TRUE(store->Pending(waiting));
    ASSERT_EQ(waiting.size(), 1u);
    EXPECT_EQ(waiting[0].station, kLatin1Station);
}

// Reading never makes a database: a mistyped name is said, not shown as a station without records.
TEST(RecordsReading, ANameThatIsNoRecordsDatabaseIsRefusedAndNothingIsCreated) {
    Scratch dir;
    const std::string empty = dir.Write("empty.db", std::string());
    const struct {
        std::string db;
        const char* says;
    } cases[] = {
        {dir.Path("typo.db"), "no such file"},
        {empty, "not a records database"},
    };
    for (const auto& c : cases) {
        for (const Args& more : {Args{}, Args{"--summary"}, Args{"--csv"}}) {
            Args args{"records", "--db", c.db};
            args.insert(args.end(), more.begin(), more.end());
            const ProcessRun run = RunCli(args);
            EXPECT_EQ(run.exitCode, 4) << Describe(run);
            EXPECT_TRUE(Contains(run.err, c.says)) << Describe(run);
        }
    }
    EXPECT_FALSE(std::filesystem::exists(dir.Path("typo.db")));
    EXPECT_EQ(ReadText(empty), "");
}

// A fresh station, which has recorded nothing yet, has an empty list to show: no error, and
// still no file made.
TEST(RecordsReading, AFreshStationShowsNoRecordsAndMakesNoFile) {
    Scratch dir;
    setenv("XDG_STATE_HOME", dir.Path("state").c_str(), 1);
    for (const Args& more : {Args{}, Args{"--json"}, Args{"--summary"}}) {
        Args args{"records"};
        args.insert(args.end(), more.begin(), more.end());
        const ProcessRun run = RunCli(args);
        EXPECT_EQ(run.exitCode, 0) << Describe(run);
        EXPECT_TRUE(Contains(run.err, "No records yet")) << Describe(run);
    }
    EXPECT_FALSE(std::filesystem::exists(dir.Path("state/dorvel-isp/production.db")));
}

// The default records folder, made beforehand by someone else, is not used: whoever can write
// in it can swap the records file for a link, or change the records.
TEST(RecordsFolder, AFolderPlantedByAnotherUserIsRefusedAndLeftAlone) {
    const struct {
        const char* name;
        std::function<void(const Scratch&, const std::string& folder)> plant;
        const char* says;
        bool needsRoot;
    } cases[] = {
        {"link",
         [](const Scratch& dir, const std::string& folder) {
             std::filesystem::create_directories(dir.Path("elsewhere"));
             std::filesystem::create_symlink(dir.Path("elsewhere"), folder);
         },
         "symbolic link", false},
        {"open to all",
         [](const Scratch&, const std::string& folder) {
             std::filesystem::create_directories(folder);
             ::chmod(folder.c_str(), 0777);
         },
         "mode 0777", false},
        {"another user's",
         [](const Scratch&, const std::string& folder) {
             std::filesystem::create_directories(folder);
             ::chmod(folder.c_str(), 0700);
             ASSERT_EQ(::chown(folder.c_str(), 65534, 65534), 0);
         },
         "belongs to user 65534", true},
    };
    for (const auto& c : cases) {
        if (c.needsRoot && ::geteuid() != 0) {
            continue;  // only root can give a folder away
        }
        Scratch dir;
        setenv("XDG_STATE_HOME", dir.Path("state").c_str(), 1);
        std::filesystem::create_directories(dir.Path("state"));
        const std::string folder = dir.Path("state/dorvel-isp");
        c.plant(dir, folder);
        const std::string file = dir.Write("fw.bin", Pattern(0x2000, 5));
        const ProcessRun program =
            RunCli({"program", "--chip", "KR32M7x", "--file", file, "--simulate=clock=fast"});
        EXPECT_EQ(program.exitCode, 4) << c.name << "\n" << Describe(program);
        EXPECT_TRUE(Contains(program.err, c.says)) << c.name << "\n" << Describe(program);
        EXPECT_FALSE(Contains(program.err, "Programming")) << c.name << ": a unit was programmed";
        const ProcessRun records = RunCli({"records"});
        EXPECT_EQ(records.exitCode, 4) << c.name << "\n" << Describe(records);
        EXPECT_FALSE(std::filesystem::exists(folder + "/production.db")) << c.name;
    }
}

// Times with an offset or a Z are times: compared as text they found nothing.
TEST(RecordsTimes, FromAndToWithOffsetsFindTheRecordsOfThatTime) {
    Scratch dir;
    const std::string db = dir.Path("rec.db");
    {
        std::string error;
        auto store = SqliteStore::Open(db, error);
        ASSERT_TRUE(store) << error;
        for (const char* time :
             {"2026-12-13T06:30:00.000Z", "2026-12-13T06:50:00.000Z", "2026-12-13T07:10:00.000Z"}) {
            UnitRecord record = Kept(std::string("key-") + time, "s1");
            record.timeUtc = time;
            ASSERT_TRUE(store->Write(record));
        }
    }
    const struct {
        const char* option;
        const char* time;
        size_t found;
    } cases[] = {
        {"--from", "2026-12-13T07:42+01:00", 2},
        {"--from", "2026-12-13T06:50Z", 2},
        {"--to", "2026-12-13T08:00+01:00", 2},
        {"--to", "2026-12-13T02:00-05:00", 2},
        {"--from", "2026-12-13", 3},
    };
    for (const auto& c : cases) {
        const ProcessRun run = RunCli({"records", "--db", db, "--json", c.option, c.time});
        ASSERT_EQ(run.exitCode, 0) << Describe(run);
        EXPECT_EQ(ParseJson(run.out)["records"].size(), c.found) << c.option << " " << c.time;
    }
}

}  // namespace
}  // namespace dorvel::test
