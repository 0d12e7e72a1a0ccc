// The image and pack commands end to end: the written buffer is exactly what the firmware file
// says, worked out here independently, and a package made by pack reads back as file mode loads
// the same file.

#include <gtest/gtest.h>
#include <sys/stat.h>

#include <functional>
#include <sstream>
#include <string>
#include <vector>

#include "cli_files.h"
#include "cli_process.h"
#include "image/appended_resources.h"
#include "image/headless_image_host.h"
#include "image/image_loader.h"
#include "image/package_resources.h"
#include "image/package_writer.h"
#include "isp/chip_table.h"

namespace dorvel::test {
namespace {

// Formats a value as "0x" and eight uppercase hex digits, the form of the "Byte sum:" line; for
// example 0x1F2A3 gives "0x0001F2A3", eleven characters with the terminator, well inside the
// 16-byte buffer.
std::string Hex8(uint32_t value) {
    char text[16];
    std::snprintf(text, sizeof text, "0x%08X", value);
    return text;
}

// Same as Hex8 but with four digits, the form of the "Word sum:" line.
std::string Hex4(uint16_t value) {
    char text[16];
    std::snprintf(text, sizeof text, "0x%04X", value);
    return text;
}

// Records at odd addresses, a record that reaches the next 64 KiB, and the buffer's last bytes.
const std::vector<Chunk> kScattered = {
    {0x0000, Pattern(40, 1)},  {0x1235, Pattern(7, 2)},   {0xFFF8, Pattern(20, 3)},
    {0x2FFF0, Pattern(33, 4)}, {0x3FFF0, Pattern(16, 5)},
};

// A firmware file and the buffer it must load to.
struct Firmware {
    std::string path;
    // The comparisons read as many bytes from this as the written image holds, so it must be at
    // least kBufferSize long.
    std::vector<uint8_t> expected;
};

// One image case: make writes the firmware into the test's scratch folder and returns it with the
// buffer the chip named here must load it to.
struct ImageCase {
    const char* name;
    const char* chip;
    std::function<Firmware(const Scratch&)> make;
};

// The scattered records as Intel HEX; the expected buffer is the same chunks laid over the fill
// byte, which differs by chip (0xFF for most cases, 0x00 for KR32M8x).
Firmware HexWithFill(const Scratch& dir, uint8_t fill) {
    return {dir.Write("fw.hex", IntelHex(kScattered)), Placed(kScattered, fill)};
}

// A raw binary has no addresses: its 1000 bytes sit from offset 0 and the rest of the buffer is
// fill.
Firmware BinWithFill(const Scratch& dir, uint8_t fill) {
    const std::vector<uint8_t> bytes = Pattern(1000, 7);
    return {dir.Write("fw.bin", bytes), Placed({{0, bytes}}, fill)};
}

class ImageCommand : public testing::TestWithParam<ImageCase> {};

// Each case runs the image command and checks the whole written file, not only the bytes the
// firmware names, so a wrong fill byte fails too.
TEST_P(ImageCommand, WritesTheWholeBufferAsTheFileSaysIt) {
    Scratch dir;
    const Firmware firmware = GetParam().make(dir);
    const std::string out = dir.Path("image.bin");
    const ProcessRun run =
        RunCli({"image", "--chip", GetParam().chip, "--file", firmware.path, "--out", out});
    ASSERT_TRUE(run.Exited()) << Describe(run);
    ASSERT_EQ(run.exitCode, 0) << Describe(run);

    const std::vector<uint8_t> written = ReadBytes(out);
    // Checked first so the mismatch below never reads past the end of the expected buffer.
    ASSERT_EQ(written.size(), kBufferSize);
    // mismatch returns written.end() when every byte agrees; otherwise its offset is printed in
    // hex to match the firmware addresses.
    const auto mismatch = std::mismatch(written.begin(), written.end(), firmware.expected.begin());
    EXPECT_EQ(mismatch.first, written.end())
        << "first difference at offset 0x" << std::hex << (mismatch.first - written.begin());
    // 262144 is 0x40000; the last scattered chunk, 16 bytes at 0x3FFF0, ends exactly there, so the
    // buffer's final bytes are covered.
    EXPECT_EQ(run.out, "Wrote 262144 bytes to " + out +
                           "\nByte sum: " + Hex8(ByteSumOf(firmware.expected)) +
                           "\nWord sum: " + Hex4(WordSumOf(firmware.expected)) + "\n");
}

INSTANTIATE_TEST_SUITE_P(
    Cli, ImageCommand,
    testing::Values(ImageCase{"HexFor32BitFillsWithFF", "KR32M3x",
                              [](const Scratch& dir) { return HexWithFill(dir, 0xFF); }},
                    ImageCase{"HexForKR32M82FillsWithZero", "KR32M8x",
                              [](const Scratch& dir) { return HexWithFill(dir, 0x00); }},
                    ImageCase{"HexFor8051Type", "KR8M879",
                              [](const Scratch& dir) { return HexWithFill(dir, 0xFF); }},
                    ImageCase{"BinFor32Bit", "KR32M7x",
                              [](const Scratch& dir) { return BinWithFill(dir, 0xFF); }},
                    ImageCase{"BinForKR32M32BFillsWithZero", "KR32M3xB",
                              [](const Scratch& dir) { return BinWithFill(dir, 0x00); }},
                    ImageCase{"Kr8ImagePartOverAFreshBuffer", "KR8M454",
                              [](const Scratch& dir) {
                                  // 0x5000 pattern bytes from offset 0; the rest of the buffer is
                                  // expected as 0x00.
                                  const std::vector<uint8_t> image = Pattern(0x5000, 9);
                                  return Firmware{
                                      dir.Write("fw.KR8", Kr8File("KR8M454 test image", image)),
                                      Placed({{0, image}}, 0x00)};
                              }}),
    CaseName());

TEST(CliImage, SegmentAddressedHexIsPlacedOrRefusedNeverMisplaced) {
    // Beyond 64 KiB objcopy addresses the bytes with extended segment address records (type 02).
    // Dropping the segment base would put them over the first 64 KiB, vector table included.
    Scratch dir;
    // 0x3000 bytes placed at 0xF800 end at 0x12800, so they cross 0x10000 and the bytes past it
    // need a segment base.
    const std::vector<uint8_t> bytes = Pattern(0x3000, 11);
    const std::string hex = ObjcopyHex(dir, "fw.hex", bytes, 0xF800);
    // An empty path means no hex file was made, so the test is skipped rather than failed.
    if (hex.empty()) {
        GTEST_SKIP() << "objcopy was not found when the tests were built";
    }
    // ":02000002" begins a record with two data bytes, address 0000 and type 02, the extended
    // segment address record this test is about.
    ASSERT_NE(ReadText(hex).find(":02000002"), std::string::npos) << "no segment record";
    const std::string out = dir.Path("image.bin");
    const ProcessRun run = RunCli({"image", "--chip", "KR32M5x", "--file", hex, "--out", out});
    ASSERT_TRUE(run.Exited()) << Describe(run);
    // Either outcome passes: a refusal must exit 2 with a message on stderr, while a load must
    // match byte for byte below.
    if (run.exitCode != 0) {
        EXPECT_EQ(run.exitCode, 2) << Describe(run);
        EXPECT_FALSE(run.err.empty());
        return;
    }
    const std::vector<uint8_t> written = ReadBytes(out);
    // KR32M5x fills with 0xFF, so everything outside the placed bytes is expected as 0xFF.
    const std::vector<uint8_t> expected = Placed({{0xF800, bytes}}, 0xFF);
    ASSERT_EQ(written.size(), kBufferSize);
    const auto mismatch = std::mismatch(written.begin(), written.end(), expected.begin());
    EXPECT_EQ(mismatch.first, written.end()) << "loaded, but the first difference is at offset 0x"
                                             << std::hex << (mismatch.first - written.begin());
}

TEST(CliImage, JsonGivesSizeAndSums) {
    Scratch dir;
    const Firmware firmware = HexWithFill(dir, 0xFF);
    const ProcessRun run = RunCli({"image", "--chip", "KR32M3x", "--file", firmware.path, "--out",
                                   dir.Path("image.bin"), "--json"});
    ASSERT_EQ(run.exitCode, 0) << Describe(run);
    const nlohmann::json doc = ParseJson(run.out);
    // The defaults of 0 make a missing key fail rather than pass.
    EXPECT_EQ(doc.value("size", 0), 262144);
    EXPECT_EQ(doc.value("byteSum", 0u), ByteSumOf(firmware.expected));
    EXPECT_EQ(doc.value("wordSum", 0u), WordSumOf(firmware.expected));
}

// ---------------------------------------------------------------------------------------------
// pack, then the package read back as the desktop program reads its own file.

class NoPrompts : public UserPrompts {
public:
    // Keeps message text instead of showing it, so a load never stops to wait for a person.
    void ShowMessage(const std::string&, const std::string& text, PromptIcon) override {
        shown.push_back(text);
    }
    // Every yes/no question is answered no.
    bool AskYesNo(const std::string&, const std::string&, PromptIcon) override { return false; }
    std::optional<std::string> OpenFile(const std::string&, const std::string&) override {
        return std::nullopt;
    }
    std::vector<std::string> shown;
};

struct PackCase {
    const char* name;
    const char* chip;
    std::function<std::string(const Scratch&)> firmware;
};

class PackCommand : public testing::TestWithParam<PackCase> {};

TEST_P(PackCommand, PackageReadsBackAsFileModeLoadsTheFile) {
    const PackCase& c = GetParam();
    Scratch dir;
    const std::string firmware = c.firmware(dir);
    dir.Write("settings/UISettings.ini", "[UISettings]\r\nISPTitle=Line 3\r\n");
    // The package is written as one executable file at this path.
    const std::string package = dir.Path("updater");
    // Any executable stands in for the desktop program; this one can show it still runs.
    const ProcessRun packed =
        RunCli({"pack", "--gui", CliPath(), "--chip", c.chip, "--firmware", firmware, "--password",
                "12345678", "--vid", "1A2B", "--pid", "3C4D", "--code-security", "2", "--settings",
                dir.Path("settings"), "--out", package});
    ASSERT_TRUE(packed.Exited()) << Describe(packed);
    ASSERT_EQ(packed.exitCode, 0) << Describe(packed);

    struct stat info {};
    ASSERT_EQ(::stat(package.c_str(), &info), 0);
    // pack must leave the package executable by its owner.
    EXPECT_NE(info.st_mode & S_IXUSR, 0u);
    // --gui was this CLI itself, so the package answering --version shows the executable part
    // still runs.
    const ProcessRun runs = RunProcess(package, {"--version"});
    EXPECT_EQ(runs.exitCode, 0) << Describe(runs);

    std::ostringstream diagnostics;
    // Collects what the resource reader reports; it is printed only if no package is found.
    ExecutableResourceSource resources(package, diagnostics);
    ASSERT_TRUE(resources.HasPackage()) << diagnostics.str();
    ImageLoadState state;
    HeadlessImageLoadHost host;
    NoPrompts prompts;
    // Loading the embedded package fills state and host, which are then checked against the
    // arguments given to pack.
    ASSERT_TRUE(ImageLoader(state, host, prompts).LoadEmbeddedPackage(resources));
    EXPECT_EQ(state.chipName, c.chip);
    EXPECT_EQ(state.codeSecurity, 2);
    EXPECT_EQ(host.passwordText, "12345678");
    EXPECT_EQ(host.vidText, "1A2B");
    EXPECT_EQ(host.pidText, "3C4D");
    // The settings folder passed to pack must come back as a resource.
    EXPECT_TRUE(resources.Find(kResourceSettings).has_value());

    // Package mode programs what file mode programs: compare with the image command's buffer
    // over everything the chip's sessions send, check or read.
    const std::string fileMode = dir.Path("file-mode.bin");
    const ProcessRun imaged =
        RunCli({"image", "--chip", c.chip, "--file", firmware, "--out", fileMode});
    ASSERT_EQ(imaged.exitCode, 0) << Describe(imaged);
    const std::vector<uint8_t> expected = ReadBytes(fileMode);
    // Only the length the chip's sessions use is compared; bytes past it may differ between the
    // two modes without failing.
    const size_t covered = FlowCoverLength(FindChipRow(c.chip));
    ASSERT_LE(covered, expected.size());
    // state.image must hold at least covered bytes for this comparison.
    EXPECT_TRUE(std::equal(expected.begin(), expected.begin() + static_cast<long>(covered),
                           state.image.data()));
}

INSTANTIATE_TEST_SUITE_P(
    Cli, PackCommand,
    testing::Values(PackCase{"HexFor32Bit", "KR32M3x",
                             [](const Scratch& dir) { return Hex32Bit(dir); }},
                    PackCase{"Kr8For8Bit", "KR8M454B",
                             [](const Scratch& dir) {
                                 // A KR8 file titled with the same chip the case packs for.
                                 return dir.Write("fw.KR8",
                                                  Kr8File("KR8M454B", Pattern(0x5000, 12)));
                             }},
                    PackCase{"BinFor8051Type", "KR8M879",
                             [](const Scratch& dir) { return Bin32Bit(dir, "fw8051.bin"); }}),
    CaseName());

}  // namespace
}  // namespace dorvel::test
