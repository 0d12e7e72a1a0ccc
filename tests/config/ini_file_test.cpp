/*
 * Checks the INI reader and the one-key writer against real files. Reading goes through
 * IniFile::Load or FromBytes and the typed getters, with one sample run in four encodings by a
 * parameterised fixture. Writing goes through WriteIniString, and each write case compares the
 * whole file byte for byte, so a change to any untouched line, line ending or encoding mark fails
 * it. The failure tests add a hook that stops before the rename, a symbolic link, permission bits
 * and, only when run as root, ownership.
 */
#include "config/ini_file.h"

#include <gtest/gtest.h>

#include "config/atomic_file.h"
#include "test_support.h"

namespace dorvel {
namespace {

using test::ReadFile;
using test::TempDir;
using test::Utf16Le;
using test::WriteFile;

// Each line tests one reading rule: padding around ISPTitle's value, the later lower-case
// duplicate isptitle, a quoted value, a hex CurVersion, and a second [uisettings] section that
// differs from the first only in case.
constexpr const char* kSample =
    "; settings written by hand\r\n"
    "[UISettings]\r\n"
    "ISPTitle =  Updater  \r\n"
    "CloseSetting=0 \r\n"
    "ACPowerCheck=2\r\n"
    "CurVersion=0x0109\r\n"
    "isptitle=second\r\n"
    "Quoted=\"  spaced  \"\r\n"
    "[uisettings]\r\n"
    "Later=1\r\n"
    "[Other]\r\n"
    "ISPMSGFontColorR=300\r\n";

// The same reading rules whatever the file's encoding.
class IniReadTest : public ::testing::TestWithParam<const char*> {
protected:
    IniFile Load() {
        // "utf8" matches no branch and keeps the sample as written, while "lf" strips every
        // carriage return so lines end in a bare newline; each call rewrites a.ini in the
        // fixture's own folder.
        const std::string encoding = GetParam();
        std::string bytes = kSample;
        if (encoding == "utf16le") {
            bytes = Utf16Le(kSample);
        } else if (encoding == "utf8bom") {
            bytes = "\xEF\xBB\xBF" + bytes;
        } else if (encoding == "lf") {
            std::erase(bytes, '\r');
        }
        WriteFile(m_dir / "a.ini", bytes);
        return IniFile::Load(m_dir / "a.ini");
    }
    TempDir m_dir;
};

TEST_P(IniReadTest, FollowsThePlatformRules) {
    const IniFile ini = Load();
    ASSERT_TRUE(ini.exists());
    // The lookup in a different case still finds the key, the blanks are trimmed, and the first
    // ISPTitle wins over the later "second".
    EXPECT_EQ(ini.GetString("uisettings", "ISPTITLE"), "Updater");  // case, blanks, first wins
    EXPECT_EQ(ini.GetInt("UISettings", "CloseSetting", 7), 0);
    EXPECT_EQ(ini.GetInt("UISettings", "ACPowerCheck"), 2);
    // 0x0109 is 1 x 256 + 9 = 265.
    EXPECT_EQ(ini.GetHexAwareInt("UISettings", "CurVersion"), 265);
    EXPECT_EQ(ini.GetString("UISettings", "Quoted"), "  spaced  ");
    EXPECT_EQ(ini.GetInt("Other", "ISPMSGFontColorR"), 300);
    EXPECT_EQ(ini.GetString("UISettings", "Missing", "dflt"), "dflt");
    EXPECT_EQ(ini.GetInt("UISettings", "Missing", 5), 5);
    // Only the first section of a name is looked at.
    EXPECT_FALSE(ini.Find("UISettings", "Later").has_value());
    EXPECT_FALSE(ini.Find("settings written by hand", "x").has_value());
}

INSTANTIATE_TEST_SUITE_P(Encodings, IniReadTest,
                         ::testing::Values("utf16le", "utf8", "utf8bom", "lf"));

TEST(IniFileTest, MissingFileReadsAsAllKeysMissing) {
    TempDir dir;
    const IniFile ini = IniFile::Load(dir / "none.ini");
    EXPECT_FALSE(ini.exists());
    EXPECT_EQ(ini.GetString("A", "B"), "");
    EXPECT_EQ(ini.GetInt("A", "B"), 0);
}

// B's 300 characters come back as their first 259; for C, 258 characters plus a four-byte UTF-8
// character needing two units would make 260, so the whole character is dropped rather than half
// of it kept.
TEST(IniFileTest, TextIsCutTo259Utf16Units) {
    const std::string longText(300, 'x');
    const IniFile ini = IniFile::FromBytes("[A]\nB=" + longText + "\nC=" + std::string(258, 'y') +
                                           "\xF0\x9F\x98\x80" + "\n");
    EXPECT_EQ(ini.GetString("A", "B"), std::string(259, 'x'));
    // A character outside the basic plane takes two units and is not split.
    EXPECT_EQ(ini.GetString("A", "C"), std::string(258, 'y'));
}

TEST(IniFileTest, NonAsciiTextOfUtf16FileArrivesAsUtf8) {
    const std::u16string text = u"\uFEFF[A]\r\nB=Gr\u00FC\u00DFe \u6E2C\u8A66\r\n";
    // Copying the memory of the UTF-16 units gives the host's byte order, byte order mark first;
    // the expected text is the same characters in UTF-8.
    const std::string bytes(reinterpret_cast<const char*>(text.data()), text.size() * 2);
    EXPECT_EQ(IniFile::FromBytes(bytes).GetString("A", "B"),
              "Gr\xC3\xBC\xC3\x9F"
              "e \xE6\xB8\xAC\xE8\xA9\xA6");
}

struct WriteCase {
    const char* name;
    std::string before;
    std::string after;
};

class IniWriteTest : public ::testing::TestWithParam<WriteCase> {};

TEST_P(IniWriteTest, ChangesOneKeyAndKeepsEverythingElse) {
    TempDir dir;
    const std::string path = dir / "r.ini";
    WriteFile(path, GetParam().before);
    ASSERT_TRUE(WriteIniString(path, "Rolling Code", "Count", "0002").ok());
    EXPECT_EQ(ReadFile(path), GetParam().after);
}

// The cases pin the writer's rules: a replaced value keeps the key's spelling and the blanks
// around '=' but not the blank after the value; the section matches whatever its case, and only
// the first duplicate changes; a new key goes after the last key, before a blank line; a file
// lacking a final newline gets its own CRLF before the key and none after; a missing section is
// appended; a BOM, UTF-16 and stray bytes on other lines are kept.
INSTANTIATE_TEST_SUITE_P(
    Cases, IniWriteTest,
    ::testing::Values(
        WriteCase{"replace_crlf",
                  "; c\r\n[Rolling Code]\r\nAddress=0x100\r\ncount = 0001 "
                  "\r\nStep=1\r\n[X]\r\nCount=9\r\n",
                  "; c\r\n[Rolling Code]\r\nAddress=0x100\r\ncount = "
                  "0002\r\nStep=1\r\n[X]\r\nCount=9\r\n"},
        WriteCase{"first_of_duplicates", "[rolling code]\nCount=1\nCount=5\n",
                  "[rolling code]\nCount=0002\nCount=5\n"},
        WriteCase{"add_key_to_section", "[Rolling Code]\nStep=1\n\n[Next]\nA=1\n",
                  "[Rolling Code]\nStep=1\nCount=0002\n\n[Next]\nA=1\n"},
        WriteCase{"add_key_without_final_newline", "[Rolling Code]\r\nStep=1",
                  "[Rolling Code]\r\nStep=1\r\nCount=0002"},
        WriteCase{"add_section", "[Other]\nA=1\n", "[Other]\nA=1\n[Rolling Code]\nCount=0002\n"},
        WriteCase{"utf8_bom_kept", "\xEF\xBB\xBF[Rolling Code]\r\nCount=1\r\n",
                  "\xEF\xBB\xBF[Rolling Code]\r\nCount=0002\r\n"},
        WriteCase{"utf16_kept", Utf16Le("[Rolling Code]\r\nCount=1\r\nStep=1\r\n"),
                  Utf16Le("[Rolling Code]\r\nCount=0002\r\nStep=1\r\n")},
        WriteCase{"utf16_add_section", Utf16Le("[A]\r\nB=1\r\n"),
                  Utf16Le("[A]\r\nB=1\r\n[Rolling Code]\r\nCount=0002\r\n")},
        WriteCase{"stray_bytes_elsewhere_kept", "[A]\nB=\xFF\xFE\x80\n[Rolling Code]\nCount=1\n",
                  "[A]\nB=\xFF\xFE\x80\n[Rolling Code]\nCount=0002\n"}),
    [](const auto& testCase) { return std::string(testCase.param.name); });

TEST(IniWriteFailureTest, NewFileIsCreatedWithPlatformLineEndings) {
    TempDir dir;
    // A file that does not exist yet gets CRLF endings, since there is no file whose style could
    // be kept.
    ASSERT_TRUE(WriteIniString(dir / "new.ini", "Rolling Code", "Count", "01").ok());
    EXPECT_EQ(ReadFile(dir / "new.ini"), "[Rolling Code]\r\nCount=01\r\n");
}

TEST(IniWriteFailureTest, CrashBeforeRenameLeavesTheOldFileIntact) {
    TempDir dir;
    const std::string path = dir / "r.ini";
    const std::string before = "[Rolling Code]\r\nCount=0001\r\n";
    WriteFile(path, before);
    std::string temporary;
    const ConfigResult result =
        WriteIniString(path, "Rolling Code", "Count", "0002", [&](const std::string& tempPath) {
            temporary = tempPath;
            return false;
        });
    EXPECT_FALSE(result.ok());
    EXPECT_EQ(ReadFile(path), before);
    // The abandoned copy was complete and sits beside the file, not in a shared folder.
    EXPECT_EQ(ReadFile(temporary), "[Rolling Code]\r\nCount=0002\r\n");
    // rfind with a start of 0 can only match at position 0, so this checks that the temporary path
    // begins with the test folder's path.
    EXPECT_EQ(temporary.rfind(dir.path(), 0), 0U);
}

// Out of file space and a read-only folder are cases of the counter writers' failure table, run at
// every layer that writes the counter (durability_tests).

TEST(IniWriteFailureTest, SymbolicLinkKeepsPointingAtTheUpdatedFile) {
    TempDir dir;
    WriteFile(dir / "real.ini", "[Rolling Code]\nCount=1\n");
    // The link holds a relative target; after the write the link itself must still be a link, not
    // a regular file put in its place.
    ASSERT_EQ(::symlink("real.ini", (dir / "link.ini").c_str()), 0);
    ASSERT_TRUE(WriteIniString(dir / "link.ini", "Rolling Code", "Count", "2").ok());
    EXPECT_EQ(ReadFile(dir / "real.ini"), "[Rolling Code]\nCount=2\n");
    struct stat info {};
    ASSERT_EQ(::lstat((dir / "link.ini").c_str(), &info), 0);
    EXPECT_TRUE(S_ISLNK(info.st_mode));
}

TEST(IniWriteFailureTest, PermissionsOfTheFileAreKept) {
    TempDir dir;
    WriteFile(dir / "r.ini", "[A]\nB=1\n");
    ::chmod((dir / "r.ini").c_str(), 0640);
    ASSERT_TRUE(WriteIniString(dir / "r.ini", "A", "B", "2").ok());
    struct stat info {};
    ::stat((dir / "r.ini").c_str(), &info);
    // Only the permission bits are compared; the mask drops the file type bits that st_mode also
    // carries.
    EXPECT_EQ(info.st_mode & 07777, 0640U);
}

// Root moving the counter of an operator's INI leaves the file the operator's: a later run
// without root must still be able to move it.
TEST(IniWriteFailureTest, OwnerOfTheFileIsKeptWhenRootRewritesIt) {
    if (::geteuid() != 0) {
        GTEST_SKIP() << "only root can give a file to another user; run the tests as root";
    }
    TempDir dir;
    WriteFile(dir / "r.ini", "[A]\nB=1\n");
    // The file is given to uid and gid 65534 so that its owner differs from root, who performs the
    // write.
    const uid_t nobody = 65534;
    ASSERT_EQ(::chown((dir / "r.ini").c_str(), nobody, nobody), 0);
    ASSERT_TRUE(WriteIniString(dir / "r.ini", "A", "B", "2").ok());
    struct stat info {};
    ::stat((dir / "r.ini").c_str(), &info);
    EXPECT_EQ(info.st_uid, nobody);
    EXPECT_EQ(info.st_gid, nobody);
    EXPECT_EQ(ReadFile(dir / "r.ini"), "[A]\nB=2\n");
}

}  // namespace
}  // namespace dorvel
