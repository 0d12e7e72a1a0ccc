// The desktop program's configuration: which "database=" line turns its records on.

#include <gtest/gtest.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cstdlib>
#include <filesystem>
#include <fstream>

#include "records/records_conf.h"
#include "store_fixture.h"

namespace dorvel {
namespace {

// One row of the table: the file's text, the location it should yield, and whether reading
// succeeds. When `ok` is false, the test expects an empty location, not `expected`.
struct ConfCase {
    const char* name;
    const char* text;      // nullptr: no file at all
    std::string expected;  // "@/" stands for the configuration's folder
    bool ok = true;
};

class RecordsConf : public testing::TestWithParam<ConfCase> {};

TEST_P(RecordsConf, NamesTheDatabaseOrNone) {
    const ConfCase& c = GetParam();
    // Every row reuses the same folder, named by process id. Removing the file first keeps a file
    // left by an earlier row from being read in the NoFile row.
    const std::filesystem::path folder =
        std::filesystem::temp_directory_path() / ("records-conf-" + std::to_string(getpid()));
    std::filesystem::create_directories(folder);
    const std::string conf = (folder / "dorvel-isp.conf").string();
    std::filesystem::remove(conf);
    if (c.text != nullptr) {
        std::ofstream(conf) << c.text;
    }
    // A fixed HOME makes "~/line.db" in the Home row come out as "/home/op/line.db".
    setenv("HOME", "/home/op", 1);
    // Starting from "stale" shows that ReadRecordsDatabase overwrites the location. It must be
    // left empty both when no line names a database and when reading is refused.
    std::string location = "stale";
    const ConfigResult read = ReadRecordsDatabase(conf, location);
    EXPECT_EQ(read.ok(), c.ok) << read.message();
    std::string expected = c.expected;
    // For example, "@/records/line.db" becomes the folder followed by "/records/line.db".
    // substr(1) keeps the slash.
    if (expected.rfind("@/", 0) == 0) {
        expected = folder.string() + expected.substr(1);
    }
    EXPECT_EQ(location, c.ok ? expected : std::string());
    std::filesystem::remove_all(folder);
}

// The lambda turns each row's name into its test name. The rows with no usable "database=" line
// expect an empty location and success.
INSTANTIATE_TEST_SUITE_P(
    Lines, RecordsConf,
    testing::Values(
        ConfCase{"NoFile", nullptr, ""}, ConfCase{"NoLine", "# nothing here\n[records]\n\n", ""},
        ConfCase{"EmptyValue", "database=\n", ""},
        ConfCase{"Commented", "# database=/srv/line.db\n;database=/srv/x.db\n", ""},
        ConfCase{"AbsoluteFile", "database=/srv/line.db\n", "/srv/line.db"},
        ConfCase{"SpacesCaseAndCrLf", "  DataBase =  /srv/line.db  \r\n", "/srv/line.db"},
        ConfCase{"Quoted", "database=\"/srv/my line.db\"\n", "/srv/my line.db"},
        ConfCase{"RelativeToTheConfFolder", "database=records/line.db\n", "@/records/line.db"},
        ConfCase{"Home", "database=~/line.db\n", "/home/op/line.db"},
        ConfCase{"Postgres", "[records]\ndatabase=postgresql://line@db.local/records\n",
                 "postgresql://line@db.local/records"},
        ConfCase{"SameTwice", "database=/srv/a.db\ndatabase=/srv/a.db\n", "/srv/a.db"},
        ConfCase{"TwoDatabases", "database=/srv/a.db\ndatabase=/srv/b.db\n", "", false},
        // Any other line is a mistyped "database=": records must not go off silently.
        ConfCase{"MistypedKey", "databse=/srv/line.db\n", "", false},
        ConfCase{"UnknownKeyBesideTheDatabase", "database=/srv/a.db\nstation=a\n", "", false},
        ConfCase{"NoEqualsSign", "database /srv/line.db\n", "", false}),
    [](const testing::TestParamInfo<ConfCase>& row) { return std::string(row.param.name); });

// A configuration that may ask for records but cannot be read must not turn them off silently.
// Root reads every file: the check runs as nobody there.
TEST(RecordsConf, AnUnreadableFileIsAnError) {
    test::TempFolder folder;
    // The folder is opened to others, so only the file's own mode can stop the read.
    chmod(folder.Path().c_str(), 0755);
    const std::string conf = folder.Path("dorvel-isp.conf");
    std::ofstream(conf) << "database=/srv/a.db\n";
    // Mode 0 leaves no reader but root, which is why the read runs in a child.
    chmod(conf.c_str(), 0);
    const std::string outcome = test::InChild(true, [&] {
        std::string location = "stale";
        const ConfigResult read = ReadRecordsDatabase(conf, location);
        return (read.ok() ? "ok " : "refused ") + location + "|" + read.message();
    });
    // rfind at position 0 tests that the outcome starts with "refused |". That means the read
    // failed and the location was cleared from "stale".
    EXPECT_EQ(outcome.rfind("refused |", 0), 0u) << outcome;
    EXPECT_NE(outcome.find("cannot be read"), std::string::npos) << outcome;
}

// The refusal names the line and its setting, never the value: it may hold a password.
TEST(RecordsConf, AMistypedLineIsNamedWithoutItsValue) {
    test::TempFolder folder;
    const std::string conf = folder.Path("dorvel-isp.conf");
    std::ofstream(conf) << "# the line's records\n"
                           "databse=postgresql://line:s3cret@db/records\n";
    std::string location;
    const ConfigResult read = ReadRecordsDatabase(conf, location);
    ASSERT_FALSE(read.ok());
    EXPECT_NE(read.message().find("line 2"), std::string::npos) << read.message();
    EXPECT_NE(read.message().find("\"databse\""), std::string::npos) << read.message();
    EXPECT_EQ(read.message().find("s3cret"), std::string::npos) << read.message();
}

// Two databases are both named in the refusal, each without its password.
TEST(RecordsConf, TwoDatabasesAreNamedWithoutTheirPasswords) {
    test::TempFolder folder;
    const std::string conf = folder.Path("dorvel-isp.conf");
    std::ofstream(conf) << "database=postgresql://line:s3cret@db/records\n"
                           "database=postgresql://line@db2/records?password=hunter2\n";
    std::string location;
    const ConfigResult read = ReadRecordsDatabase(conf, location);
    ASSERT_FALSE(read.ok());
    // The second database is recognisable by host and path even with its password query removed.
    EXPECT_NE(read.message().find("db2/records"), std::string::npos) << read.message();
    EXPECT_EQ(read.message().find("s3cret"), std::string::npos) << read.message();
    EXPECT_EQ(read.message().find("hunter2"), std::string::npos) << read.message();
}

TEST(RecordsConf, TheDefaultPlaceFollowsXdgConfigHome) {
    // These calls change the process environment, so later tests see the HOME and XDG values set
    // here.
    setenv("XDG_CONFIG_HOME", "/cfg", 1);
    EXPECT_EQ(DesktopConfPath(), "/cfg/dorvel-isp/dorvel-isp.conf");
    // The order matters: a relative XDG_CONFIG_HOME is ignored, so the path falls back to HOME
    // plus ".config", the same path as with the variable unset.
    setenv("XDG_CONFIG_HOME", "relative", 1);  // not absolute: ignored, as XDG says
    setenv("HOME", "/home/op", 1);
    EXPECT_EQ(DesktopConfPath(), "/home/op/.config/dorvel-isp/dorvel-isp.conf");
    unsetenv("XDG_CONFIG_HOME");
    EXPECT_EQ(DesktopConfPath(), "/home/op/.config/dorvel-isp/dorvel-isp.conf");
}

}  // namespace
}  // namespace dorvel
