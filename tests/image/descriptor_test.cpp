// Every file the image code opens is closed again, whether the file loads or not: a front end
// that loads file after file for a production day must not run out of descriptors.

#include <gtest/gtest.h>
#ifdef _WIN32
#include <windows.h>
#endif

#include <filesystem>
#include <functional>
#include <string>
#include <vector>

#include "image/hex_reader.h"
#include "image/image_buffer.h"
#include "image/image_files.h"
#include "image/package_settings.h"
#include "image_test_support.h"

namespace dorvel {
namespace {

using test::ScriptedPrompts;
using test::TempDir;

// Descriptors on Linux; on Windows the process's handles, which every open file holds.
int OpenDescriptorCount() {
#ifdef _WIN32
    // Counts all the process's handles, not only files, so a case passes only if nothing else it
    // opens stays open either.
    DWORD handles = 0;
    GetProcessHandleCount(GetCurrentProcess(), &handles);
    return static_cast<int>(handles);
#else
    // The iterator holds a descriptor of its own while it walks /proc/self/fd; it does so in both
    // counts, so it cancels out of the comparison.
    int count = 0;
    for ([[maybe_unused]] const auto& entry :
         std::filesystem::directory_iterator("/proc/self/fd")) {
        ++count;
    }
    return count;
#endif
}

// One named scenario; run receives a fresh temporary folder, so no case reopens or counts the
// files of an earlier one.
struct FileCase {
    const char* what;
    std::function<void(const TempDir&)> run;
};

TEST(ImageDescriptors, EveryFileOpenedIsClosed) {
    // Worked checksum: count 01, address 0000, type 00 and data 01 sum to 0x02, so the checksum is
    // 0xFE; the refused file below ends in FF instead.
    const std::string goodHex = ":0100000001FE\n:00000001FF\n";
    const std::string badHex = ":0100000001FF\n:00000001FF\n";  // wrong checksum
    const FileCase cases[] = {
        {"a HEX file that loads",
         [&](const TempDir& dir) {
             ImageBuffer image;
             ScriptedPrompts prompts;
             EXPECT_EQ(ReadHexFile(dir.Write("a.hex", goodHex), image, 0xFF, prompts).count, 1u);
         }},
        {"a HEX file that is refused",
         [&](const TempDir& dir) {
             ImageBuffer image;
             ScriptedPrompts prompts;
             EXPECT_EQ(ReadHexFile(dir.Write("b.hex", badHex), image, 0xFF, prompts).count, 0u);
         }},
        {"a folder named as a HEX file",
         [](const TempDir& dir) {
             // A folder under a file name drives the reader down its failure path; whatever it
             // opens there must be closed too, and nothing is loaded.
             std::filesystem::create_directories(dir.Path("folder.hex"));
             ImageBuffer image;
             ScriptedPrompts prompts;
             EXPECT_EQ(ReadHexFile(dir.Path("folder.hex"), image, 0xFF, prompts).count, 0u);
         }},
        {"a BIN file and a folder named as one",
         [](const TempDir& dir) {
             ImageBuffer image;
             EXPECT_EQ(LoadBinFile(dir.Write("a.bin", "abc"), image, 0xFF).status,
                       BinStatus::kLoaded);
             std::filesystem::create_directories(dir.Path("folder.bin"));
             EXPECT_EQ(LoadBinFile(dir.Path("folder.bin"), image, 0xFF).status,
                       BinStatus::kOpenFailed);
         }},
        {"a settings folder packed into an archive",
         [](const TempDir& dir) {
             // Write creates the Settings folder holding one file, so the archive has something to
             // pack and non-empty bytes show it was built.
             dir.Write("Settings/UISettings.ini", "[UI]\n");
             EXPECT_FALSE(ZipSettingsFolder(dir.Path("Settings")).bytes.empty());
         }},
    };
    for (const FileCase& c : cases) {
        SCOPED_TRACE(c.what);
        // The folder is made before the first count and removed only after the second, so its own
        // handles never appear in the comparison.
        TempDir dir;
        const int before = OpenDescriptorCount();
        c.run(dir);
        EXPECT_EQ(OpenDescriptorCount(), before);
    }
}

}  // namespace
}  // namespace dorvel
