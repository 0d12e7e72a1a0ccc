// The platform layer's promises, checked the same way on Linux and (under Wine) on Windows:
// binary files, a replace that works over an existing file, output files that refuse what is not
// a regular file, extraction that stays below its root, and paths with each system's separators.

#include <gtest/gtest.h>

#include <filesystem>
#include <string>
#include <vector>

#include "platform/file.h"
#include "platform/folders.h"
#include "platform/paths.h"

#ifndef _WIN32
#include <sys/stat.h>
#include <unistd.h>
#endif

namespace dorvel {
namespace {

// Bytes a text mode would change: CR LF, a lone LF, NUL and a byte past ASCII.
const std::string kBinary("one\r\ntwo\nthree\0\x1a\xff end", 22);

class Scratch {
public:
    Scratch() : m_path(CreateTemporaryFolder("dorvel-platform-").value_or("")) {}
    ~Scratch() { DeleteFolder(m_path, true); }
    Scratch(const Scratch&) = delete;
    Scratch& operator=(const Scratch&) = delete;

    std::string operator/(const std::string& name) const { return m_path + "/" + name; }
    std::vector<std::string> Names() const {
        return FolderEntries(m_path).value_or(std::vector<std::string>{});
    }

private:
    std::string m_path;
};

std::string Read(const std::string& path) {
    return ReadFileBytes(path, 1 << 20).value_or("<unreadable>");
}

TEST(PlatformFiles, ReplacingKeepsEveryByteAndWorksOverAnExistingFile) {
    Scratch dir;
    const std::string path = dir / "settings.ini";
    ASSERT_EQ(ReplaceFileContents(path, "first"), "");
    ASSERT_EQ(ReplaceFileContents(path, kBinary), "") << "over an existing file";
    EXPECT_EQ(Read(path), kBinary);
    EXPECT_EQ(dir.Names(), std::vector<std::string>{"settings.ini"}) << "a temporary file stayed";

    // A name outside ASCII is the same name on the disk and in a listing.
    const std::string named = dir / "Прошивка ü.ini";
    ASSERT_EQ(ReplaceFileContents(named, "x"), "");
    EXPECT_EQ(Read(named), "x");
    EXPECT_EQ(FolderEntries(FolderOf(named)).value_or(std::vector<std::string>{}).size(), 2u);
    EXPECT_EQ(KindOf(named, false), FileKind::kRegular);
    EXPECT_TRUE(RemoveFile(named));

    // Abandoned before the move, as a crash would leave it: the old content stays whole.
    const std::string refused =
        ReplaceFileContents(path, "second", [](const std::string&) { return false; });
    EXPECT_NE(refused, "");
    EXPECT_EQ(Read(path), kBinary);
}

TEST(PlatformFiles, OutputAndLogFilesAreBinaryAndRefuseWhatIsNoRegularFile) {
    Scratch dir;
    std::string error;
    std::FILE* out = OpenOutputFile(dir / "trace.txt", error);
    ASSERT_NE(out, nullptr) << error;
    std::fwrite(kBinary.data(), 1, kBinary.size(), out);
    std::fclose(out);
    EXPECT_EQ(Read(dir / "trace.txt"), kBinary);

    std::FILE* log = OpenAppendFile(dir / "trace.txt", error);
    ASSERT_NE(log, nullptr) << error;
    std::fputs("\n", log);
    std::fclose(log);
    EXPECT_EQ(Read(dir / "trace.txt"), kBinary + "\n");

    ASSERT_TRUE(EnsureFolder(dir / "folder"));
    EXPECT_EQ(OpenOutputFile(dir / "folder", error), nullptr);
    EXPECT_NE(error.find("folder"), std::string::npos) << error;
#ifndef _WIN32
    ASSERT_EQ(::symlink((dir / "trace.txt").c_str(), (dir / "link").c_str()), 0);
    error.clear();
    EXPECT_EQ(OpenOutputFile(dir / "link", error), nullptr);
    EXPECT_NE(error.find("symbolic link"), std::string::npos) << error;
    EXPECT_EQ(Read(dir / "trace.txt"), kBinary + "\n") << "written through a planted link";
#endif
}

TEST(PlatformFiles, ReadingAndWritingAtAnOffset) {
    Scratch dir;
    ASSERT_EQ(ReplaceFileContents(dir / "f.bin", "0123456789"), "");
    std::string path;
    {
        UniqueFd fd = OpenForReading(dir / "f.bin");
        ASSERT_TRUE(fd.IsOpen());
        EXPECT_EQ(FileLength(fd.get()), 10u);
        std::uint8_t bytes[8] = {};
        EXPECT_EQ(ReadAt(fd.get(), bytes, sizeof bytes, 6), 4) << "fewer at the end";
        EXPECT_EQ(std::string(reinterpret_cast<char*>(bytes), 4), "6789");
    }
    UniqueFd file = CreateTemporaryFile(dir / "", "part-", path);
    ASSERT_TRUE(file.IsOpen());
    ASSERT_TRUE(WriteAll(file.get(), "abcdef", 6));
    ASSERT_TRUE(WriteAt(file.get(), "XY", 2, 1));
    ASSERT_TRUE(WriteAll(file.get(), "g", 1)) << "after a write at an offset, writing goes on";
    ASSERT_TRUE(file.Close());
    EXPECT_EQ(Read(path), "aXYdefg");
    EXPECT_FALSE(OpenForReading(dir / "missing").IsOpen());
    EXPECT_FALSE(OpenForReading(dir / "").IsOpen()) << "a folder is no file to read";
}

TEST(PlatformFolders, ExtractionStaysBelowItsRootAndReplacesFiles) {
    Scratch dir;
    const std::string root = dir / "unpacked";
    ASSERT_TRUE(EnsureFolder(root));
    std::string why;
    for (const char* content : {"old", "new"}) {
        UniqueFd fd = CreateFileBelow(root, {"Settings", "Image", "start.bmp"}, why);
        ASSERT_TRUE(fd.IsOpen()) << why;
        ASSERT_TRUE(WriteAll(fd.get(), content, 3));
    }
    EXPECT_EQ(Read(root + "/Settings/Image/start.bmp"), "new");

    // A file where a folder of the path should be is refused, and left as it is.
    ASSERT_EQ(ReplaceFileContents(root + "/plain", "x"), "");
    EXPECT_FALSE(CreateFileBelow(root, {"plain", "inner.txt"}, why).IsOpen());
    EXPECT_EQ(Read(root + "/plain"), "x");
#ifndef _WIN32
    // A link planted in the path would lead outside the root.
    ASSERT_TRUE(EnsureFolder(dir / "outside"));
    ASSERT_EQ(::symlink((dir / "outside").c_str(), (root + "/Planted").c_str()), 0);
    EXPECT_FALSE(CreateFileBelow(root, {"Planted", "x.txt"}, why).IsOpen());
    EXPECT_TRUE(FolderEntries(dir / "outside").value_or(std::vector<std::string>{"?"}).empty());
    // Deleting the tree removes the link, not what it leads to.
    ASSERT_EQ(ReplaceFileContents(dir / "outside/keep.txt", "keep"), "");
    EXPECT_TRUE(DeleteFolder(root, true));
    EXPECT_EQ(Read(dir / "outside/keep.txt"), "keep");
#else
    EXPECT_TRUE(DeleteFolder(root, true));
#endif
    EXPECT_EQ(KindOf(root, false), FileKind::kMissing);
}

TEST(PlatformPaths, SeparatorsAndRootsOfThisSystem) {
    const struct {
        const char* path;
        const char* folder;
        const char* name;
        bool absolute;
    } cases[] = {
        {"/var/lib/fw.hex", "/var/lib", "fw.hex", true},
        {"fw.hex", ".", "fw.hex", false},
        {"/fw.hex", "/", "fw.hex", true},
        {"line/fw.hex", "line", "fw.hex", false},
#ifdef _WIN32
        {"C:\\line\\fw.hex", "C:\\line", "fw.hex", true},
        {"C:/line/fw.hex", "C:/line", "fw.hex", true},
        {"\\\\server\\share\\fw.hex", "\\\\server\\share", "fw.hex", true},
        {"line\\fw.hex", "line", "fw.hex", false},
#else
        {"line\\fw.hex", ".", "line\\fw.hex", false},  // a backslash is part of a Linux name
#endif
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.path);
        EXPECT_EQ(FolderOf(c.path), c.folder);
        EXPECT_EQ(FileNameOf(c.path), c.name);
#ifdef _WIN32
        // "/var/lib" names the current drive's root: absolute enough for Windows' own calls, but
        // it depends on the drive, so the program takes it as relative.
        if (c.path[0] == '/' && c.path[1] != '/') {
            continue;
        }
#endif
        EXPECT_EQ(IsAbsolutePath(c.path), c.absolute);
    }
    EXPECT_FALSE(EnvironmentValue("DORVEL_NO_SUCH_VARIABLE_SET").has_value());
    EXPECT_FALSE(ProgramPath().empty());
    EXPECT_EQ(Utf8Path(NativePath("К/ünïcode.hex")), "К/ünïcode.hex");
}

}  // namespace
}  // namespace dorvel
