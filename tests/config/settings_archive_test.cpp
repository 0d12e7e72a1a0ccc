/*
 * Exercises CUnzipper, SafeEntryPath, the folder helpers and ExtractSettings against archives
 * built on the fly with WriteZip. The ArchiveTest fixture writes in.zip into its TempDir and
 * unpacks into out, checking through OpenDescriptorCount that no descriptor outlives the call,
 * whether the unpack succeeded or was refused. Other tests plant symbolic links, hostile names, a
 * wrong CRC, an oversized entry or too many entries, and check what is and is not written.
 * ExtractSettingsTest follows the whole path from archive bytes to parsed settings and cleanup.
 */
#include "config/settings_archive.h"

#include <gtest/gtest.h>
#include <sys/stat.h>

#include <ctime>

#include "config/unzipper.h"
#include "platform/file.h"
#include "platform/folders.h"
#include "test_support.h"

namespace dorvel {
namespace {

using test::ListTree;
using test::OpenDescriptorCount;
using test::ReadFile;
using test::RecordingPrompts;
using test::TempDir;
using test::Utf16Le;
using test::WriteFile;
using test::WriteZip;
using test::ZipEntrySpec;

// ExtractSettings takes the archive as bytes, so archives read back as text are copied into a byte
// vector.
std::vector<uint8_t> Bytes(const std::string& text) {
    return std::vector<uint8_t>(text.begin(), text.end());
}

class ArchiveTest : public ::testing::Test {
protected:
    // Every call writes the same in.zip, replacing the archive of any earlier call.
    std::string Zip(const std::vector<ZipEntrySpec>& entries) {
        const std::string path = m_dir / "in.zip";
        EXPECT_TRUE(WriteZip(path, entries));
        return path;
    }
    // Every unpacking, refused ones too, closes each file and folder it opened.
    ConfigResult Unpack(const std::vector<ZipEntrySpec>& entries) {
        const std::string zip = Zip(entries);
        const int descriptors = OpenDescriptorCount();
        // false keeps the archive's folders; FlattenedExtractionKeepsFileNamesOnly passes true to
        // drop them.
        ConfigResult result = CUnzipper(zip).ExtractAll(Out(), false);
        EXPECT_EQ(OpenDescriptorCount(), descriptors) << "unpacking left a descriptor open";
        return result;
    }
    std::string Out() const { return m_dir / "out"; }

    TempDir m_dir;
};

// Backslash and slash separators, and an explicit folder entry beside the files inside it, must
// all give one tree in which folders are listed as well as files.
TEST_F(ArchiveTest, BothSeparatorsAndFolderEntriesUnpackToTheSameTree) {
    const ConfigResult result = Unpack({
        {"Settings\\UISettings.ini", "ini"},
        {"Settings/Image/", ""},
        {"Settings/Image/start.bmp", std::string(5000, 'S'), true},
        {"Settings\\FWFiles\\a.kr8", "kr8", false},
    });
    ASSERT_TRUE(result.ok()) << result.message();
    EXPECT_EQ(ListTree(Out()),
              (std::vector<std::string>{"Settings", "Settings/FWFiles", "Settings/FWFiles/a.kr8",
                                        "Settings/Image", "Settings/Image/start.bmp",
                                        "Settings/UISettings.ini"}));
    EXPECT_EQ(ReadFile(Out() + "/Settings/Image/start.bmp"), std::string(5000, 'S'));
    EXPECT_EQ(ReadFile(Out() + "/Settings/FWFiles/a.kr8"), "kr8");
}

TEST_F(ArchiveTest, EntryInfoAndWalk) {
    CUnzipper unzipper(Zip({{"a/b.txt", "hello"}, {"dir/", ""}}));
    ASSERT_TRUE(unzipper.IsOpen());
    // With no output folder given, the default is the archive's path without its .zip ending.
    EXPECT_EQ(unzipper.defaultOutputFolder(), m_dir / "in");
    EXPECT_EQ(unzipper.GetEntryCount(), 2U);
    ASSERT_TRUE(unzipper.MoveToFirstEntry());
    UnzipEntryInfo info;
    ASSERT_TRUE(unzipper.GetEntryInfo(info));
    // The entry was written with a slash but is reported with a backslash, and 8 is the zip
    // deflate method.
    EXPECT_EQ(info.name, "a\\b.txt");
    EXPECT_EQ(info.uncompressedSize, 5U);
    EXPECT_EQ(info.compressionMethod, 8U);
    EXPECT_FALSE(info.folder);
    ASSERT_TRUE(unzipper.MoveToNextEntry());
    ASSERT_TRUE(unzipper.GetEntryInfo(info));
    EXPECT_TRUE(info.folder);
    EXPECT_FALSE(unzipper.MoveToNextEntry());
    EXPECT_TRUE(unzipper.CloseArchive());
    EXPECT_EQ(unzipper.GetEntryCount(), 0U);
}

TEST_F(ArchiveTest, FlattenedExtractionKeepsFileNamesOnly) {
    CUnzipper unzipper(Zip({{"Settings\\Image\\x.bmp", "x"}}));
    ASSERT_TRUE(unzipper.ExtractAll(Out(), true).ok());
    EXPECT_EQ(ListTree(Out()), std::vector<std::string>{"x.bmp"});
}

TEST_F(ArchiveTest, NotAZipOpensNothing) {
    WriteFile(m_dir / "bad.zip", "this is not an archive");
    CUnzipper unzipper(m_dir / "bad.zip");
    EXPECT_FALSE(unzipper.IsOpen());
    EXPECT_FALSE(unzipper.ExtractAll(Out(), false).ok());
}

// A name passes only when it stays relative and below the folder: '.' parts and doubled separators
// are allowed, while any '..' part, a leading separator, a drive letter with or without a
// separator, and names that come to nothing are refused; "a..b" passes because only whole '..'
// parts count, and a 260-character name is refused.
TEST(SafeEntryPathTest, RefusesNamesThatLeaveTheFolder) {
    const struct {
        const char* name;
        bool safe;
    } cases[] = {
        {"Settings\\a.ini", true},
        {"a/./b", true},
        {"a//b", true},
        {"../x", false},
        {"a\\..\\..\\x", false},
        {"a/../b", false},
        {"/etc/passwd", false},
        {"\\x", false},
        {"C:\\x", false},
        {"c:x", false},
        {"", false},
        {"./", false},
        {"..", false},
        {"a..b/c", true},
    };
    for (const auto& c : cases) {
        EXPECT_EQ(SafeEntryPath(c.name).has_value(), c.safe) << c.name;
    }
    EXPECT_FALSE(SafeEntryPath(std::string(260, 'n')).has_value());
}

TEST_F(ArchiveTest, HostileEntriesStopTheRunAndWriteNothingOutside) {
    const std::vector<ZipEntrySpec> hostile[] = {
        {{"ok.txt", "1"}, {"../escape.txt", "x"}},
        {{"ok.txt", "1"}, {"Settings\\..\\..\\escape.txt", "x"}},
        {{"ok.txt", "1"}, {"/tmp/escape.txt", "x"}},
        {{"ok.txt", "1"}, {"C:\\escape.txt", "x"}},
    };
    for (const auto& entries : hostile) {
        // Each hostile set starts from an empty output folder, so the listing shows only what this
        // set wrote.
        std::filesystem::remove_all(Out());
        const ConfigResult result = Unpack(entries);
        EXPECT_FALSE(result.ok()) << entries[1].name;
        // The entry before the refused one stays, as with any failing entry.
        EXPECT_EQ(ListTree(Out()), std::vector<std::string>{"ok.txt"}) << entries[1].name;
        // The first two names would resolve to exactly this file, since out sits directly in the
        // test folder.
        EXPECT_FALSE(std::filesystem::exists(m_dir / "escape.txt"));
    }
}

TEST_F(ArchiveTest, LinkPlantedInTheUnpackFolderIsNotFollowed) {
    const std::string outside = m_dir / "outside";
    std::filesystem::create_directories(outside);
    std::filesystem::create_directories(Out());
    // Settings is a link to a folder outside, so writing Settings\UISettings.ini through it would
    // land outside; the run must fail instead.
    ASSERT_EQ(::symlink(outside.c_str(), (Out() + "/Settings").c_str()), 0);
    ASSERT_EQ(::symlink((outside + "/target.ini").c_str(), (Out() + "/top.ini").c_str()), 0);

    EXPECT_FALSE(Unpack({{"Settings\\UISettings.ini", "evil"}}).ok());
    EXPECT_TRUE(std::filesystem::is_empty(outside));

    // A link in a file's place is replaced by the file, its target left alone.
    ASSERT_TRUE(Unpack({{"top.ini", "mine"}}).ok());
    // The file replaced the link: the link's target was never created and top.ini is now a regular
    // file.
    EXPECT_FALSE(std::filesystem::exists(outside + "/target.ini"));
    EXPECT_FALSE(std::filesystem::is_symlink(Out() + "/top.ini"));
    EXPECT_EQ(ReadFile(Out() + "/top.ini"), "mine");
}

TEST_F(ArchiveTest, CrcMismatchFailsAndLeavesNoFile) {
    const std::string data = "stored settings";
    // The fourth field gives bad.txt a CRC that does not match its data; the failure is a format
    // error naming the CRC, and only the earlier good.txt remains.
    const ConfigResult result = Unpack({{"good.txt", "1"}, {"bad.txt", data, false, 0xDEADBEEF}});
    EXPECT_EQ(result.kind(), StatusKind::kFormat);
    EXPECT_NE(result.message().find("CRC"), std::string::npos) << result.message();
    EXPECT_EQ(ListTree(Out()), std::vector<std::string>{"good.txt"});
}

TEST_F(ArchiveTest, OversizedEntryIsRefused) {
    // One byte over the per-entry limit is enough to be refused, and no partial file is left
    // behind.
    const std::string big(static_cast<size_t>(kUnzipEntrySizeLimit) + 1, '\0');
    const ConfigResult result = Unpack({{"bomb.bin", big}});
    EXPECT_FALSE(result.ok());
    EXPECT_FALSE(std::filesystem::exists(Out() + "/bomb.bin"));
}

TEST_F(ArchiveTest, TooManyEntriesAreRefused) {
    // One entry over the count limit; since even f0 is absent, the count is checked before any
    // entry is written.
    std::vector<ZipEntrySpec> entries(kUnzipEntryCountLimit + 1);
    for (size_t i = 0; i < entries.size(); ++i) {
        entries[i] = {"f" + std::to_string(i), ""};
    }
    EXPECT_FALSE(Unpack(entries).ok());
    EXPECT_FALSE(std::filesystem::exists(Out() + "/f0"));
}

TEST_F(ArchiveTest, EntryTimesComeFromTheArchiveWhenValid) {
    tm_zip when{};
    // The two year fields differ by 1900, as the values show, tm_mon counts from 0 in both, and
    // tm_isdst of -1 lets mktime decide daylight saving, so the expected time is the archive's
    // time read as local time.
    when.tm_year = 2020;
    when.tm_mon = 5;  // June
    when.tm_mday = 15;
    when.tm_hour = 12;
    when.tm_min = 34;
    when.tm_sec = 56;
    ZipEntrySpec dated{"dated.txt", "d"};
    dated.time = when;
    ASSERT_TRUE(Unpack({dated, {"undated.txt", "u"}}).ok());

    struct tm local {};
    local.tm_year = 120;
    local.tm_mon = 5;
    local.tm_mday = 15;
    local.tm_hour = 12;
    local.tm_min = 34;
    local.tm_sec = 56;
    local.tm_isdst = -1;
    struct stat info {};
    ASSERT_EQ(::stat((Out() + "/dated.txt").c_str(), &info), 0);
    EXPECT_EQ(info.st_mtime, std::mktime(&local));
    // No valid date: the file keeps the time it was written.
    ASSERT_EQ(::stat((Out() + "/undated.txt").c_str(), &info), 0);
    // The undated file's time must fall within the last hour, that is, the moment it was written.
    EXPECT_GT(info.st_mtime, std::time(nullptr) - 3600);
    EXPECT_FALSE(SetFileTimesFromDos(Out() + "/undated.txt", 0));
}

// EnsureFolder makes missing parents and fails where a file stands or the path is empty;
// EnsureParentFolders fails for a bare name with no folder part.
TEST(FolderOpsTest, EnsureFolderCreatesParentsAndRefusesFiles) {
    TempDir dir;
    EXPECT_TRUE(EnsureFolder(dir / "a/b/c"));
    EXPECT_TRUE(std::filesystem::is_directory(dir / "a/b/c"));
    WriteFile(dir / "file", "x");
    EXPECT_FALSE(EnsureFolder(dir / "file"));
    EXPECT_FALSE(EnsureFolder(""));
    EXPECT_TRUE(EnsureParentFolders(dir / "p/q/file.txt"));
    EXPECT_TRUE(std::filesystem::is_directory(dir / "p/q"));
    EXPECT_FALSE(EnsureParentFolders("nofolder.txt"));
}

TEST(FolderOpsTest, DeleteFolderRemovesLinksNotTheirTargets) {
    TempDir dir;
    const int descriptors = OpenDescriptorCount();
    const std::string victim = dir / "victim";
    WriteFile(victim + "/keep.txt", "keep");
    WriteFile(dir / "unpack/a/b/file.txt", "x");
    ASSERT_EQ(::symlink(victim.c_str(), (dir / "unpack/a/link").c_str()), 0);
    ASSERT_EQ(::symlink((victim + "/keep.txt").c_str(), (dir / "unpack/filelink").c_str()), 0);

    // The links inside go with the folder while the victim's file is untouched; a second call
    // fails because the folder is already gone.
    EXPECT_TRUE(DeleteFolder(dir / "unpack", true));
    EXPECT_FALSE(std::filesystem::exists(dir / "unpack"));
    EXPECT_EQ(ReadFile(victim + "/keep.txt"), "keep");
    EXPECT_FALSE(DeleteFolder(dir / "unpack", true));  // nothing left to delete

    // The folder itself being a link: the link goes, the target stays.
    ASSERT_EQ(::symlink(victim.c_str(), (dir / "unpack").c_str()), 0);
    EXPECT_TRUE(DeleteFolder(dir / "unpack", true));
    EXPECT_EQ(ReadFile(victim + "/keep.txt"), "keep");
    EXPECT_EQ(OpenDescriptorCount(), descriptors);
}

TEST(FolderOpsTest, PrivateTempFolderIsTheUsersOwn) {
    TempDir dir;
    // Both variables are saved for restoring at the end; a variable that was unset and one that
    // was empty are both restored as unset.
    const char* oldRuntime = std::getenv("XDG_RUNTIME_DIR");
    const std::string savedRuntime = oldRuntime != nullptr ? oldRuntime : "";
    const char* oldTmp = std::getenv("TMPDIR");
    const std::string savedTmp = oldTmp != nullptr ? oldTmp : "";

    ::unsetenv("XDG_RUNTIME_DIR");
    ::setenv("TMPDIR", dir.path().c_str(), 1);
    // With no runtime folder, the private folder is TMPDIR plus a name ending in the effective
    // uid, created with mode 0700.
    const std::string expected = dir / ("dorvel-isp-" + std::to_string(::geteuid()));
    EXPECT_EQ(PrivateTempFolder(), expected);
    struct stat info {};
    ASSERT_EQ(::lstat(expected.c_str(), &info), 0);
    EXPECT_EQ(info.st_mode & 0777, 0700U);

    // A link planted under the fixed name is refused, not used.
    std::filesystem::remove(expected);
    std::filesystem::create_directories(dir / "elsewhere");
    // The same name as a link to another folder must give nullopt and fill in the error text.
    ASSERT_EQ(::symlink((dir / "elsewhere").c_str(), expected.c_str()), 0);
    std::string error;
    EXPECT_EQ(PrivateTempFolder(&error), std::nullopt);
    EXPECT_FALSE(error.empty());

    // The runtime folder wins when it is private.
    ::mkdir((dir / "run").c_str(), 0700);
    ::setenv("XDG_RUNTIME_DIR", (dir / "run").c_str(), 1);
    EXPECT_EQ(PrivateTempFolder(), dir / "run");

    savedRuntime.empty() ? ::unsetenv("XDG_RUNTIME_DIR")
                         : ::setenv("XDG_RUNTIME_DIR", savedRuntime.c_str(), 1);
    savedTmp.empty() ? ::unsetenv("TMPDIR") : ::setenv("TMPDIR", savedTmp.c_str(), 1);
}

class ExtractSettingsTest : public ::testing::Test {
protected:
    // The archive holds a UTF-16 settings file, a bitmap and a file of no interest; the zip is
    // deleted after reading so only its bytes reach ExtractSettings.
    std::vector<uint8_t> PackageArchive(const std::string& title) {
        const std::string path = m_temp / "source.zip";
        EXPECT_TRUE(WriteZip(path, {{"Settings\\UISettings.ini",
                                     Utf16Le("[UISettings]\r\nISPTitle=" + title + "\r\n")},
                                    {"Settings\\Image\\background.bmp", "BM"},
                                    {"Settings\\Thumbs.db", "x"}}));
        const std::string bytes = ReadFile(path);
        std::filesystem::remove(path);
        return Bytes(bytes);
    }

    TempDir m_temp;
    RecordingPrompts m_prompts;
};

TEST_F(ExtractSettingsTest, UnpacksReadsAndCleansUp) {
    // A leftover folder of an earlier run is gone before unpacking.
    WriteFile(m_temp / "SettingFiles/Settings/old.txt", "old");
    const auto archive = PackageArchive("Pack");
    // ExtractSettings saves the bytes as SettingFiles.zip, clears SettingFiles before unpacking
    // into it, and reads the title and bitmap paths from the unpacked tree.
    const SettingsExtraction extraction = ExtractSettings(archive, m_temp.path(), m_prompts);
    ASSERT_TRUE(extraction.result.ok()) << extraction.result.message();
    ASSERT_TRUE(extraction.settings.has_value());
    EXPECT_EQ(extraction.settings->title, "Pack");
    EXPECT_EQ(extraction.settings->bitmaps.background,
              m_temp / "SettingFiles/Settings/Image/background.bmp");
    EXPECT_FALSE(std::filesystem::exists(m_temp / "SettingFiles/Settings/old.txt"));
    EXPECT_EQ(ReadFile(m_temp / "SettingFiles.zip"), std::string(archive.begin(), archive.end()));

    // Cleanup removes the unpacked folder but keeps the saved archive.
    EXPECT_TRUE(CleanUpSettings(m_temp.path()));
    EXPECT_FALSE(std::filesystem::exists(m_temp / "SettingFiles"));
    EXPECT_TRUE(std::filesystem::exists(m_temp / "SettingFiles.zip"));
}

TEST_F(ExtractSettingsTest, FailuresLeaveTheSettingsUnread) {
    const std::string notZip = "PK but not really";
    const std::vector<uint8_t> garbage(notZip.begin(), notZip.end());
    const struct {
        const char* why;
        std::optional<std::span<const uint8_t>> archive;
        StatusKind kind;
    } cases[] = {
        {"no resource", std::nullopt, StatusKind::kNotFound},
        {"not a zip", std::span<const uint8_t>(garbage), StatusKind::kFormat},
    };
    for (const auto& c : cases) {
        // A missing archive reports kNotFound, bytes that are not a zip report kFormat, and
        // neither yields settings.
        const SettingsExtraction extraction = ExtractSettings(c.archive, m_temp.path(), m_prompts);
        EXPECT_EQ(extraction.result.kind(), c.kind) << c.why << ": " << extraction.result.message();
        EXPECT_FALSE(extraction.settings.has_value()) << c.why;
    }
}

TEST_F(ExtractSettingsTest, ArchiveWithoutSettingsFileReadsAllKeysMissing) {
    const std::string path = m_temp / "source.zip";
    ASSERT_TRUE(WriteZip(path, {{"Settings\\Image\\start.bmp", "BM"}}));
    const auto archive = Bytes(ReadFile(path));
    const SettingsExtraction extraction = ExtractSettings(archive, m_temp.path(), m_prompts);
    // Without UISettings.ini the settings still exist with empty values, and bitmap paths are
    // still formed under the unpack folder.
    ASSERT_TRUE(extraction.settings.has_value());
    EXPECT_EQ(extraction.settings->startButton, "");
    EXPECT_EQ(extraction.settings->bitmaps.start, m_temp / "SettingFiles/Settings/Image/start.bmp");
}

}  // namespace
}  // namespace dorvel
