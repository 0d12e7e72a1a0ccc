// The desktop windows' session log: stamped lines, moved aside past 1 MiB with three old files
// kept, readable by its owner alone.

#include "workflow/session_log_file.h"

#include <gtest/gtest.h>

#include <filesystem>
#include <fstream>
#include <iterator>
#include <regex>
#include <string>

#include "platform/folders.h"

namespace dorvel {
namespace {

// Each test gets its own new temporary folder, and the destructor removes it together with every
// file the log created there, the rotated ones included.
class SessionLogFileTest : public testing::Test {
protected:
    SessionLogFileTest() : m_dir(CreateTemporaryFolder("dorvel-log-").value_or("")) {}
    ~SessionLogFileTest() override { std::filesystem::remove_all(m_dir); }

    // Reads the whole file as bytes; a file that does not exist reads as an empty string, so a
    // missing rotated file fails the find checks below instead of throwing.
    static std::string Read(const std::string& path) {
        std::ifstream in(path, std::ios::binary);
        return {std::istreambuf_iterator<char>(in), std::istreambuf_iterator<char>()};
    }

    std::string m_dir;
};

TEST_F(SessionLogFileTest, EachLineCarriesTheLocalTimeToTheMillisecond) {
    SessionLogFile log(m_dir);
    log.Write("Chip Erase OK!!");
    log.Write("Program successfully");
    const std::string text = Read(log.Path());
    // regex_match must cover the whole text, so the file holds exactly these two lines: a stamp
    // such as 2024-01-01T09:30:05.123, one space, then the text and a newline.
    const std::string stamp = R"(\d{4}-\d\d-\d\dT\d\d:\d\d:\d\d\.\d{3} )";
    EXPECT_TRUE(std::regex_match(
        text, std::regex(stamp + "Chip Erase OK!!\n" + stamp + "Program successfully\n")))
        << text;
}

// Past 1 MiB the log moves aside (.1, .2, .3, the oldest dropped) and a new one begins.
TEST_F(SessionLogFileTest, RotatesPastOneMebibyteKeepingThreeOldFiles) {
    SessionLogFile log(m_dir);
    const std::string big(SessionLogFile::kRotateBytes, 'x');
    // Four rounds against three kept files: each oversized round is moved aside before the next
    // write, leaving round 4 in .1, round 3 in .2 and round 2 in .3, while round 1 falls off the
    // end.
    for (int round = 1; round <= SessionLogFile::kKeptFiles + 1; ++round) {
        log.Write("round " + std::to_string(round) + " " + big);
    }
    log.Write("after the rotations");
    const std::string current = Read(log.Path());
    // The string "after the rotations\n" is exactly 20 characters, so this compares the file's
    // whole last line.
    EXPECT_EQ(current.substr(current.size() - 20), "after the rotations\n");
    // Under 100 bytes means only the stamp and this line remain, with nothing left over from a big
    // round.
    EXPECT_LT(current.size(), 100u);
    EXPECT_NE(Read(log.Path() + ".1").find(" round 4 "), std::string::npos);
    EXPECT_NE(Read(log.Path() + ".3").find(" round 2 "), std::string::npos);
    EXPECT_FALSE(std::filesystem::exists(log.Path() + ".4"));
}

// A log under the rotation limit keeps growing in place.
TEST_F(SessionLogFileTest, StaysInPlaceBelowTheLimit) {
    SessionLogFile log(m_dir);
    // With its 24-character stamp and newline, this line comes to kRotateBytes - 75 bytes, still
    // below the limit, so the next write must not rotate.
    log.Write(std::string(SessionLogFile::kRotateBytes - 100, 'x'));
    log.Write("second");
    EXPECT_FALSE(std::filesystem::exists(log.Path() + ".1"));
    EXPECT_NE(Read(log.Path()).find(" second\n"), std::string::npos);
}

#ifndef _WIN32
// The folder "made" does not exist yet, so the log creates it, and both the folder and the file
// must carry no group or others permission bits.
TEST_F(SessionLogFileTest, OthersCannotReadIt) {
    SessionLogFile log(m_dir + "/made");
    log.Write("a line");
    using std::filesystem::perms;
    const perms others = perms::group_all | perms::others_all;
    EXPECT_EQ(std::filesystem::status(log.Path()).permissions() & others, perms::none);
    EXPECT_EQ(std::filesystem::status(m_dir + "/made").permissions() & others, perms::none);
}
#endif

}  // namespace
}  // namespace dorvel
