/*
 * Checks WritePackage, which appends firmware, settings and identification resources to a copy of
 * a program file, by reading the output back through ExecutableResourceSource and
 * ReadAppendedResources. The main test compares the packaged image with what ImageLoader's file
 * mode loads for the same chip and file. Refusal cases start from valid options, change one field,
 * and expect a status kind, a message substring and no output file. The last two tests pin
 * FlowCoverLength and the 16-bit little-endian word checksum with hand-worked values.
 */
#include "image/package_writer.h"

#include <gtest/gtest.h>
#include <minizip/unzip.h>
#include <sys/stat.h>

#include <ctime>
#include <filesystem>
#include <set>
#include <sstream>
#include <string>
#include <vector>

#include "image/appended_resources.h"
#include "image/headless_image_host.h"
#include "image/image_loader.h"
#include "image/package_resources.h"
#include "image_test_support.h"
#include "isp/chip_table.h"

namespace dorvel {
namespace {

using test::Pattern;
using test::ScriptedPrompts;
using test::TempDir;

std::chrono::system_clock::time_point LocalTime(int year, int month, int day, int hour,
                                                int minute) {
    // Builds the time from local fields; tm_isdst = -1 lets mktime decide daylight saving, so the
    // expected build-time text holds in any time zone.
    std::tm local{};
    local.tm_year = year - 1900;
    local.tm_mon = month - 1;
    local.tm_mday = day;
    local.tm_hour = hour;
    local.tm_min = minute;
    local.tm_isdst = -1;
    return std::chrono::system_clock::from_time_t(std::mktime(&local));
}

// Header cut or zero-padded to 256 bytes, with the image after it.
std::vector<std::uint8_t> Kr8(const std::string& header, const std::vector<std::uint8_t>& image) {
    std::vector<std::uint8_t> bytes(header.begin(), header.end());
    bytes.resize(256, 0);
    bytes.insert(bytes.end(), image.begin(), image.end());
    return bytes;
}

// unzOpen64 takes a path, so the zip bytes are first written to a file in dir.
std::set<std::string> ZipEntries(const std::vector<std::uint8_t>& zipBytes, const TempDir& dir) {
    const std::string path = dir.Write("settings-copy.zip", zipBytes);
    std::set<std::string> names;
    unzFile zip = unzOpen64(path.c_str());
    // An unreadable zip yields an empty set, which then fails the equality check in the caller.
    if (zip == nullptr) {
        return names;
    }
    for (int status = unzGoToFirstFile(zip); status == UNZ_OK; status = unzGoToNextFile(zip)) {
        char name[512] = {};
        unz_file_info64 info{};
        // The name buffer is passed one byte short, so its zero-initialised last byte always
        // terminates it.
        unzGetCurrentFileInfo64(zip, &info, name, sizeof name - 1, nullptr, 0, nullptr, 0);
        // Every entry is expected to be deflated, not stored.
        EXPECT_EQ(info.compression_method, static_cast<uLong>(Z_DEFLATED)) << name;
        names.insert(name);
    }
    unzClose(zip);
    return names;
}

class PackageWriterTest : public ::testing::Test {
protected:
    PackageWriterTest() {
        // A 4096-byte pattern file serves as the program the package is appended to;
        // SettingsMayComeAsAZipOrBeLeftOut checks that this size comes back as executableSize.
        options.executablePath = dir.Write("dorvel-isp", Pattern(4096, 77));
        options.outPath = dir.Path("updater");
        options.buildTime = LocalTime(2022, 7, 1, 11, 46);
        // A settings folder with one nested file, so folder paths inside the zip are checked too.
        dir.Write("settings/UISettings.ini", "[Settings]\n");
        dir.Write("settings/Image/background.bmp", "BM");
    }

    // Loads a firmware file the way file mode does for `chip`, into a buffer filled with `before`.
    ImageLoadState FileMode(const std::string& chip, const std::string& path) {
        ImageLoadState state;
        // 0x77 marks bytes the load does not write.
        state.image.Fill(0x77);
        HeadlessImageLoadHost host;
        ScriptedPrompts prompts;
        prompts.answers.push_back(path);
        ImageLoader(state, host, prompts).LoadFileForChip(chip);
        EXPECT_TRUE(host.imageLoaded) << path;
        return state;
    }

    TempDir dir;
    PackageOptions options;
};

TEST_F(PackageWriterTest, PackageModeProgramsWhatFileModeProgramsForEveryFamily) {
    // length is the image length WritePackage must report: a 0x3000-byte KR8 image still packages
    // 0x5000, the KR32M3x HEX with data at 0 and 0x8000 packages 0x10000, a 100-byte KR32M8x BIN
    // packages 0x7800, and a full-size BIN stays kImageSize.
    const struct {
        const char* chip;
        const char* name;
        std::vector<std::uint8_t> content;
        std::size_t length;
    } cases[] = {
        {"KR8M454B", "fw.KR8", Kr8("KR8M454B", Pattern(0x3000, 1)), 0x5000},
        {"KR8M864B", "fw.KR8", Kr8("KR8M864B", Pattern(0x8200, 2)), 0x8200},
        {"KR32M3x", "fw.hex",
         [] {
             // The type 04 record sets the upper address to 0, so 55 AA land at 0x8000, inside the
             // 0x10000 bytes the package covers.
             const std::string text =
                 ":0400000001020304F2\n:020000040000FA\n:0280000055AA7F\n:00000001FF\n";
             return std::vector<std::uint8_t>(text.begin(), text.end());
         }(),
         0x10000},
        {"KR32M8x", "fw.bin", Pattern(100, 3), 0x7800},
        {"KR32M60", "fw.bin", Pattern(kImageSize, 4), kImageSize},
        {"KR8M879", "fw.bin", Pattern(0x3500, 5), 0x4000},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.chip);
        options.chipName = c.chip;
        options.firmwarePath = dir.Write(c.name, c.content);
        options.settingsPath = dir.Path("settings");
        options.vid = "2e7b";
        options.codeSecurity = 2;
        const PackageResult result = WritePackage(options);
        ASSERT_TRUE(result.status.ok()) << result.status.message();
        EXPECT_EQ(result.imageLength, c.length);

        std::ostringstream diagnostics;
        ExecutableResourceSource source(options.outPath, diagnostics);
        ASSERT_TRUE(source.HasPackage());
        ImageLoadState packaged;
        packaged.image.Fill(0x77);
        HeadlessImageLoadHost host;
        ScriptedPrompts prompts;
        ASSERT_TRUE(ImageLoader(packaged, host, prompts).LoadEmbeddedPackage(source));
        EXPECT_EQ(packaged.chipName, c.chip);
        EXPECT_EQ(packaged.codeSecurity, 2);
        // The lower-case VID comes back upper-case; PID and password are not set here, so they
        // come from PackageOptions' initial values.
        EXPECT_EQ(host.vidText, "2E7B");
        EXPECT_EQ(host.pidText, "9423");
        EXPECT_EQ(host.passwordText, "47018253");

        const ImageLoadState fileMode = FileMode(c.chip, options.firmwarePath);
        // HEX and BIN loads fill the whole buffer; a KR8 load supplies only its image part.
        const bool kr8 = g_targetChips[FindChipRow(c.chip)].familyType == kFamily8Bit;
        // For a KR8 chip, compared is the shorter of the packaged length and the image after the
        // header: KR8M454B compares min(0x5000, 0x3000) = 0x3000, while KR8M864B compares all
        // 0x8200.
        const std::size_t compared = kr8 ? std::min(c.length, c.content.size() - 256) : c.length;
        EXPECT_GE(c.length, FlowCoverLength(FindChipRow(c.chip)));
        EXPECT_TRUE(std::equal(packaged.image.data(), packaged.image.data() + compared,
                               fileMode.image.data()));
        // Beyond a short KR8 image the package carries the chip's erased value.
        EXPECT_TRUE(std::all_of(packaged.image.data() + compared, packaged.image.data() + c.length,
                                [](std::uint8_t b) { return b == 0xFF; }));
        // Past length the buffer still holds the 0x77 fill, which shows the package wrote only
        // length bytes.
        if (c.length < kImageSize) {
            EXPECT_EQ(packaged.image[c.length], 0x77);  // the package ends there
        }

        EXPECT_EQ(ReadTextResource(source, kResourceBuildTime), "Build time:2022/07/01 11:46");
        EXPECT_EQ(ReadTextResource(source, kResourceChecksum), result.checksum);
        // The stored checksum must match one recomputed over exactly the packaged length of the
        // loaded buffer.
        EXPECT_EQ(result.checksum, ImageChecksumText(packaged.image.data(), c.length));
        const auto settings = source.Find(kResourceSettings);
        ASSERT_TRUE(settings.has_value());
        // Entries sit under a Settings folder and use backslash separators.
        EXPECT_EQ(
            ZipEntries({settings->begin(), settings->end()}, dir),
            (std::set<std::string>{"Settings\\Image\\background.bmp", "Settings\\UISettings.ini"}));
        struct stat info {};
        ASSERT_EQ(::stat(options.outPath.c_str(), &info), 0);
        // The written program must carry permission bits 0755.
        EXPECT_EQ(info.st_mode & 0777, 0755u);
    }
}

TEST_F(PackageWriterTest, SettingsMayComeAsAZipOrBeLeftOut) {
    options.chipName = "KR32M3x";
    options.firmwarePath = dir.Write("fw.bin", Pattern(64));
    options.settingsPath = dir.Path("settings");
    ASSERT_TRUE(WritePackage(options).status.ok());
    // The settings zip made from the folder is written out and given as a zip file for the second
    // run.
    const AppendedResources first = ReadAppendedResources(options.outPath);
    const auto zip = first.resources.Find(kResourceSettings);
    ASSERT_TRUE(zip.has_value());
    options.settingsPath =
        dir.Write("given.zip", std::vector<std::uint8_t>(zip->begin(), zip->end()));
    const PackageResult fromZip = WritePackage(options);
    ASSERT_TRUE(fromZip.status.ok()) << fromZip.status.message();
    EXPECT_TRUE(
        ReadAppendedResources(options.outPath).resources.Find(kResourceSettings).has_value());
    // An empty settingsPath leaves the settings resource out.
    options.settingsPath.clear();
    ASSERT_TRUE(WritePackage(options).status.ok());
    const AppendedResources read = ReadAppendedResources(options.outPath);
    EXPECT_FALSE(read.resources.Find(kResourceSettings).has_value());
    // The program part is still the 4096-byte file, so the appended resources start right after
    // it.
    EXPECT_EQ(read.executableSize, 4096u);
}

TEST_F(PackageWriterTest, RefusalsSayWhatToFix) {
    const std::string bin = dir.Write("fw.bin", Pattern(64));
    // mentions is a substring the status message must contain, and kind is the expected
    // StatusKind.
    const struct {
        const char* name;
        std::function<void(PackageOptions&)> change;
        const char* mentions;
        StatusKind kind;
    } cases[] = {
        {"unknown chip", [](auto& o) { o.chipName = "KR8M631"; }, "KR32M3xB",
         StatusKind::kBadInput},
        {"short password", [](auto& o) { o.password = "1234567"; }, "8 decimal digits",
         StatusKind::kBadInput},
        {"password with a letter", [](auto& o) { o.password = "1234567a"; }, "8 decimal digits",
         StatusKind::kBadInput},
        {"bad VID", [](auto& o) { o.vid = "2E7"; }, "4 hexadecimal digits", StatusKind::kBadInput},
        {"bad PID", [](auto& o) { o.pid = "94G3"; }, "4 hexadecimal digits", StatusKind::kBadInput},
        {"code security", [](auto& o) { o.codeSecurity = 4; }, "0, 1, 2 or 3",
         StatusKind::kBadInput},
        {"settings without UISettings.ini",
         [this](auto& o) {
             std::filesystem::create_directories(dir.Path("empty"));
             o.settingsPath = dir.Path("empty");
         },
         "UISettings.ini", StatusKind::kNotFound},
        {"settings that do not exist",
         [this](auto& o) { o.settingsPath = dir.Path("no-settings"); }, "does not exist",
         StatusKind::kNotFound},
        {"zip without UISettings.ini",
         [this](auto& o) { o.settingsPath = dir.Write("bad.zip", "PK not really"); }, "zip",
         StatusKind::kFormat},
        {"BIN too large",
         [this](auto& o) { o.firmwarePath = dir.Write("big.bin", Pattern(kImageSize + 1)); },
         "too large", StatusKind::kFormat},
        {"upper-case extension",
         [this](auto& o) { o.firmwarePath = dir.Write("fw.BIN", Pattern(8)); }, ".bin",
         StatusKind::kBadInput},
        {"HEX with a bad record",
         [this](auto& o) { o.firmwarePath = dir.Write("bad.hex", ":0400000001020304F0\n"); },
         "The checksum in hex file is error!! Line number(1)", StatusKind::kFormat},
        {"KR8 for another chip",
         [this](auto& o) {
             o.chipName = "KR8M454";
             o.firmwarePath = dir.Write("fw.KR8", Kr8("KR8M896", Pattern(16)));
         },
         "header", StatusKind::kBadInput},
        {"missing program", [this](auto& o) { o.executablePath = dir.Path("nothing"); }, "nothing",
         StatusKind::kNotFound},
        {"output folder that does not exist",
         [this](auto& o) { o.outPath = dir.Path("no-folder/packed"); }, "no-folder",
         StatusKind::kNotFound},
    };
    // Each case starts from the fixture's options with a valid KR32M3x BIN, then applies its one
    // change.
    for (const auto& c : cases) {
        PackageOptions o = options;
        o.chipName = "KR32M3x";
        o.firmwarePath = bin;
        c.change(o);
        const PackageResult result = WritePackage(o);
        EXPECT_FALSE(result.status.ok()) << c.name;
        EXPECT_EQ(result.status.kind(), c.kind) << c.name << ": " << result.status.message();
        EXPECT_NE(result.status.message().find(c.mentions), std::string::npos)
            << c.name << ": " << result.status.message();
        // Nothing in this test writes options.outPath before the refusals, so its absence shows
        // that no refusal left a package behind.
        EXPECT_FALSE(std::filesystem::exists(options.outPath)) << c.name;
    }
}

// Each chip row's cover length must be positive, even, and within its family's package limit.
TEST(PackageImage, CoverLengthFitsEveryFamilyLimit) {
    for (int row = 0; row < kTargetChipCount; ++row) {
        const std::size_t length = FlowCoverLength(row);
        EXPECT_GT(length, 0u) << row;
        EXPECT_LE(length, PackageImageLimit(g_targetChips[row].familyType)) << row;
        EXPECT_EQ(length % 2, 0u) << row;
    }
    // Hand-worked: code options end the KR8M631 image, the option page the KR8M864B image, the
    // variant record the KR8M674 image, and the word-sum span the 32-bit images.
    EXPECT_EQ(FlowCoverLength(0), 0x5000u);
    EXPECT_EQ(FlowCoverLength(1), 0x2800u);
    EXPECT_EQ(FlowCoverLength(6), 0x8000u);
    EXPECT_EQ(FlowCoverLength(12), 0x8000u);
    EXPECT_EQ(FlowCoverLength(9), 0x10000u);
    EXPECT_EQ(FlowCoverLength(13), 0x7800u);
    EXPECT_EQ(FlowCoverLength(16), 0x4000u);
    EXPECT_EQ(FlowCoverLength(18), 0x40000u);
}

TEST(PackageImage, ChecksumIsTheSumOfLittleEndianWords) {
    // Worked sums: 0x0001+0x0002 gives 0003; 0xFFFF+0x0002 is 0x10001, kept to 16 bits as 0001; an
    // odd trailing 0x05 counts as a low byte, so 0x1001+0x0005 gives 1006; eight 0xABAB words make
    // 0x55D58, shown as 5D58.
    const std::uint8_t words[] = {0x01, 0x00, 0x02, 0x00};
    const std::uint8_t wrapping[] = {0xFF, 0xFF, 0x02, 0x00};
    const std::uint8_t odd[] = {0x01, 0x10, 0x05};
    EXPECT_EQ(ImageChecksumText(words, 4), "0003");
    EXPECT_EQ(ImageChecksumText(wrapping, 4), "0001");
    EXPECT_EQ(ImageChecksumText(odd, 3), "1006");
    const std::vector<std::uint8_t> high(16, 0xAB);
    EXPECT_EQ(ImageChecksumText(high.data(), high.size()), "5D58");
}

}  // namespace
}  // namespace dorvel
