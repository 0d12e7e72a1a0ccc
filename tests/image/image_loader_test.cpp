/*
 * Drives ImageLoader through a scripted file dialog and a headless host, checking what each picked
 * chip and firmware file leave in the shared ImageLoadState buffer, in the host's controls and in
 * the messages shown. Each test queues a path in ScriptedPrompts, calls LoadFileForChip (or
 * OpenImageFile directly), then reads back the image bytes, imageKind, iniPath, chipIndex and
 * rolling flags. The fixture's rolling-check hook records every INI path it is asked about, which
 * shows whether a load reached that step. HEX and BIN loads are expected to pad the rest of the
 * buffer with a per-chip value, while KR8 loads copy only the bytes after a 256-byte header and
 * leave the rest alone.
 */
#include "image/image_loader.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <string>
#include <vector>

#include "image/headless_image_host.h"
#include "image_test_support.h"

namespace dorvel {
namespace {

using test::Pattern;
using test::ScriptedPrompts;
using test::TempDir;

// KR8 files: a 256-byte header naming the chip, then the image.
std::vector<std::uint8_t> Kr8(const std::string& header, const std::vector<std::uint8_t>& image) {
    // The header is copied, then cut or zero-padded to exactly 256 bytes: "KR8M454" gets 249 zero
    // bytes after it, and the image starts at offset 256.
    std::vector<std::uint8_t> bytes(header.begin(), header.end());
    bytes.resize(256, 0);
    bytes.insert(bytes.end(), image.begin(), image.end());
    return bytes;
}

// Members are declared in dependency order: loader is built last because it holds state, host and
// prompts, which must already exist; each test gets a fresh set.
class ImageLoaderTest : public ::testing::Test {
protected:
    ImageLoaderTest() {
        // The hook reads rollingAnswer when it is called, not when it is installed, so a test may
        // change the answer between loads; each call appends the iniPath the loader had set by
        // then.
        host.rollingCheck = [this](const ImageLoadState& s) {
            checkedIniPaths.push_back(s.iniPath);
            return rollingAnswer;
        };
    }

    // Picks the chip and answers the file dialog with `path`.
    void Load(const std::string& chipName, const std::string& path) {
        // Queued answers are used one per file dialog, so a later LoadFileForChip call with
        // nothing queued sees its dialog cancelled.
        prompts.answers.push_back(path);
        loader.LoadFileForChip(chipName);
    }

    // True when every byte from offset up to kImageSize equals value; an offset of kImageSize
    // checks nothing and returns true.
    bool AllFrom(std::size_t offset, std::uint8_t value) const {
        return std::all_of(state.image.data() + offset, state.image.data() + kImageSize,
                           [value](std::uint8_t b) { return b == value; });
    }

    TempDir dir;
    ImageLoadState state;
    HeadlessImageLoadHost host;
    ScriptedPrompts prompts;
    ImageLoader loader{state, host, prompts};
    bool rollingAnswer = false;
    std::vector<std::string> checkedIniPaths;
};

// The cases show that a .hex found past the first character wins even when .bin comes first
// (/d/a.bin.old/b.hex), that any part of the path counts, that upper or mixed case and .kr8 give
// no kind, and that a match at index 0 is skipped: ".hex" alone is None while ".hex/b.bin" is Bin.
TEST(ImagePaths, KindFollowsTheFirstLowerCaseExtensionAfterTheFirstCharacter) {
    const struct {
        const char* path;
        ImageKind kind;
    } cases[] = {
        {"/fw/app.hex", kImageKindHex},        {"/fw/app.bin", kImageKindBin},
        {"/fw/app.HEX", kImageKindNone},       {"/fw/app.Bin", kImageKindNone},
        {"/fw/app.kr8", kImageKindNone},       {"/d/a.hex.old/b.bin", kImageKindHex},
        {"/d/a.bin.old/b.hex", kImageKindHex}, {".hex", kImageKindNone},
        {".hex/b.bin", kImageKindBin},         {"a.hex", kImageKindHex},
    };
    for (const auto& c : cases) {
        EXPECT_EQ(ImageKindOfPath(c.path), c.kind) << c.path;
    }
}

// Only a dot in the last path component starts the dropped extension: /fw.d/app keeps its folder
// dot and just gains .INI, and app.b.bin loses only .bin.
TEST(ImagePaths, CompanionIniKeepsTheFolderAndDropsTheLastExtension) {
    EXPECT_EQ(CompanionIniPath("/fw/app.hex"), "/fw/app.INI");
    EXPECT_EQ(CompanionIniPath("app.hex"), "app.INI");
    EXPECT_EQ(CompanionIniPath("/fw/v1.2/app.b.bin"), "/fw/v1.2/app.b.INI");
    EXPECT_EQ(CompanionIniPath("/fw.d/app"), "/fw.d/app.INI");
}

// KR32M8x and KR32M3xB pad with 0x00, KR32M3x and KR8M879 with 0xFF. Refilling with 0x5A before
// each load proves the padding from byte 100 onward is written by the load, not left over from the
// previous case.
TEST_F(ImageLoaderTest, BinFillValueDependsOnTheChipRow) {
    const struct {
        const char* chip;
        std::uint8_t fill;
    } cases[] = {{"KR32M8x", 0x00}, {"KR32M3xB", 0x00}, {"KR32M3x", 0xFF}, {"KR8M879", 0xFF}};
    // One file serves every chip; with Pattern(100, 1), byte 0 is 1 and byte 99 is 100.
    const std::string path = dir.Write("fw.bin", Pattern(100, 1));
    for (const auto& c : cases) {
        state.image.Fill(0x5A);
        Load(c.chip, path);
        EXPECT_EQ(state.image[0], 1) << c.chip;
        EXPECT_EQ(state.image[99], Pattern(100, 1)[99]) << c.chip;
        EXPECT_TRUE(AllFrom(100, c.fill)) << c.chip;
        EXPECT_EQ(state.imageKind, kImageKindBin);
    }
}

TEST_F(ImageLoaderTest, SuccessfulLoadShowsTheFileModeControls) {
    // Starting from the KR8 look (password box shown, code-security buttons off) lets the
    // assertions prove that a BIN load switches both back.
    host.passwordBoxVisible = true;
    host.codeSecurityButtonsEnabled = false;
    rollingAnswer = true;
    const std::string path = dir.Write("fw.bin", Pattern(8));
    Load("KR32M3x", path);
    EXPECT_TRUE(host.imageLoaded);
    EXPECT_FALSE(host.passwordBoxVisible);
    EXPECT_TRUE(host.codeSecurityButtonsEnabled);
    EXPECT_TRUE(state.rollingEnabled);
    EXPECT_TRUE(host.rollingControlsEnabled);
    EXPECT_EQ(state.imagePath, path);
    EXPECT_EQ(state.iniPath, dir.Path("fw.INI"));
    // The rolling check ran exactly once and saw the INI path already set to fw.INI beside the
    // firmware.
    EXPECT_EQ(checkedIniPaths, std::vector<std::string>{dir.Path("fw.INI")});
    ASSERT_EQ(prompts.dialogs.size(), 1u);
    EXPECT_EQ(prompts.dialogs[0].filter, "*.hex,*.bin (*.hex *.bin)");
}

TEST_F(ImageLoaderTest, BinSizeLimitIsTheImageSize) {
    const std::string full = dir.Write("full.bin", Pattern(kImageSize, 3));
    const std::string over = dir.Write("over.bin", Pattern(kImageSize + 1, 3));
    // OpenImageFile is called without LoadFileForChip, so chipIndex is set by hand; 9 is the row
    // KR32M3x gets in HexOrBinAfterKr8RestoresTheFileModeControls.
    state.chipIndex = 9;
    // Two answers for two dialogs: a file of exactly kImageSize bytes is read whole, and one byte
    // more is refused and returns 0.
    prompts.answers = {full, over};
    EXPECT_EQ(loader.OpenImageFile(), kImageSize);
    EXPECT_EQ(state.image[kImageSize - 1], Pattern(kImageSize, 3)[kImageSize - 1]);
    EXPECT_EQ(loader.OpenImageFile(), 0u);
    ASSERT_EQ(prompts.messages.size(), 1u);
    EXPECT_NE(prompts.messages[0].text.find("262145 bytes, at most 262144"), std::string::npos);
    EXPECT_EQ(checkedIniPaths.size(), 1u);  // an oversized file returns before the check
}

TEST_F(ImageLoaderTest, EmptyBinFailsButStillRunsTheRollingCheck) {
    const std::string empty = dir.Write("empty.bin", std::string());
    // Whether or not an image was loaded before, the empty file clears the loaded flag and leaves
    // the whole buffer at KR32M3x's 0xFF padding.
    for (const bool loadedBefore : {false, true}) {
        host.imageLoaded = loadedBefore;
        Load("KR32M3x", empty);
        EXPECT_FALSE(host.imageLoaded);
        EXPECT_TRUE(AllFrom(0, 0xFF));
    }
    // Both failed loads reached the rolling check, unlike the oversized file in
    // BinSizeLimitIsTheImageSize.
    EXPECT_EQ(checkedIniPaths.size(), 2u);
}

// A file that does not load says why and leaves nothing looking loaded, whatever was loaded
// before: Start would otherwise program an empty buffer, or an old image into the chip just picked.
TEST_F(ImageLoaderTest, RefusedFilesSayWhyAndLeaveNothingLoaded) {
    // Each reason must be a substring of the single message. The KR8 rows fail on a header without
    // the chip name, on a header naming another chip, and on a 7-byte file.
    const struct {
        const char* chip;
        std::string path;
        const char* reason;  // part of the one message shown
    } cases[] = {
        {"KR32M3x", dir.Write("UPPER.HEX", ":00000001FF\n"), "neither a HEX nor a BIN file"},
        {"KR32M3x", dir.Write("fw.BIN", "x"), "neither a HEX nor a BIN file"},
        {"KR32M3x", dir.Path("missing.bin"), "Cannot read the firmware"},
        {"KR32M3x", dir.Write("empty.hex", ""), "was not loaded as Intel HEX"},
        {"KR32M3x", dir.Write("nodata.hex", ":00000001FF\n"), "was not loaded as Intel HEX"},
        {"KR32M3x", dir.Write("empty.bin", ""), "is empty"},
        {"KR32M3x", dir.Write("over.bin", Pattern(kImageSize + 1, 3)), "too large for KR32M3x"},
        {"KR8M454", dir.Write("garbage.KR8", std::string(300, 'g')), "not a KR8 file for KR8M454"},
        {"KR8M454", dir.Write("other.KR8", Kr8("KR8M896", Pattern(64))), "not a KR8 file for"},
        {"KR8M454", dir.Write("short.KR8", "KR8M454"), "too short"},
    };
    for (const auto& c : cases) {
        // Marking the image loaded before each case shows that the refusal itself clears the flag,
        // and clearing messages lets each case count its own single message.
        host.imageLoaded = true;
        prompts.messages.clear();
        Load(c.chip, c.path);
        EXPECT_FALSE(host.imageLoaded) << c.path;
        ASSERT_EQ(prompts.messages.size(), 1u) << c.path;
        EXPECT_NE(prompts.messages[0].text.find(c.reason), std::string::npos)
            << c.path << ": " << prompts.messages[0].text;
    }
}

// No answer is queued, so OpenFile returns nullopt, which the loader treats as a cancelled dialog.
TEST_F(ImageLoaderTest, CancelledDialogLeavesTheBufferButNothingLoaded) {
    state.imageKind = kImageKindHex;
    state.image.Fill(0x11);
    host.imageLoaded = true;
    loader.LoadFileForChip("KR32M3x");
    EXPECT_EQ(state.imageKind, kImageKindNone);
    EXPECT_FALSE(host.imageLoaded);  // the chip just picked is not the old image's
    EXPECT_TRUE(AllFrom(0, 0x11));
    // The cancel returns before the INI path is set and before the rolling check, and shows no
    // message.
    EXPECT_TRUE(checkedIniPaths.empty());
    EXPECT_TRUE(prompts.messages.empty());
}

TEST_F(ImageLoaderTest, FailedHexLoadsNothingButSetsTheCompanionIni) {
    host.imageLoaded = false;
    // The checksum byte F0 is wrong: the record bytes 04+00+00+00+01+02+03+04 sum to 0x0E, whose
    // two's complement is F2, the value HexLoadsWithTheChipFill uses.
    const std::string path = dir.Write("app.hex", ":0400000001020304F0\n");
    Load("KR32M5x", path);
    EXPECT_FALSE(host.imageLoaded);
    // The INI path and HEX kind are still set after the parse fails, even though nothing counts as
    // loaded.
    EXPECT_EQ(state.iniPath, dir.Path("app.INI"));
    EXPECT_EQ(prompts.Texts(),
              std::vector<std::string>{"The checksum in hex file is error!! Line number(1)"});
    EXPECT_EQ(state.imageKind, kImageKindHex);
}

TEST_F(ImageLoaderTest, HexLoadsWithTheChipFill) {
    // Four data bytes land at 0..3, and KR32M8x's 0x00 padding covers the rest from index 4.
    const std::string path = dir.Write("app.hex", ":0400000001020304F2\n:00000001FF\n");
    Load("KR32M8x", path);
    EXPECT_TRUE(host.imageLoaded);
    EXPECT_EQ(state.image[3], 4);
    EXPECT_TRUE(AllFrom(4, 0x00));
}

TEST_F(ImageLoaderTest, Kr8LoadCopiesWithoutFillAndShowsThePasswordBox) {
    // 0xAA marks bytes a KR8 load must not touch.
    state.image.Fill(0xAA);
    rollingAnswer = true;
    // The header only needs to contain the chip name, here surrounded by other text.
    const std::string path = dir.Write("fw.KR8", Kr8("Dorvel KR8M454 v1", Pattern(1000, 9)));
    Load("KR8M454", path);
    EXPECT_TRUE(host.imageLoaded);
    EXPECT_TRUE(host.passwordBoxVisible);
    EXPECT_FALSE(host.codeSecurityButtonsEnabled);
    EXPECT_TRUE(
        std::equal(state.image.data(), state.image.data() + 1000, Pattern(1000, 9).begin()));
    EXPECT_TRUE(AllFrom(1000, 0xAA));
    EXPECT_EQ(state.iniPath, dir.Path("fw.INI"));
    EXPECT_TRUE(state.rollingEnabled);
    EXPECT_TRUE(host.rollingControlsEnabled);
    // KR8M454 is chip row 0.
    EXPECT_EQ(state.chipIndex, 0);
    ASSERT_EQ(prompts.dialogs.size(), 1u);
    EXPECT_EQ(prompts.dialogs[0].filter, "KR8 Files (*.KR8);;All Files (*.*)");
}

TEST_F(ImageLoaderTest, Kr8FileIsCappedAt33792Bytes) {
    state.image.Fill(0xAA);
    // A 256-byte header plus 39744 image bytes makes a 40000-byte file.
    const std::vector<std::uint8_t> file = Kr8("KR8M864B", Pattern(40000 - 256, 5));
    ASSERT_EQ(file.size(), 40000u);
    Load("KR8M864B", dir.Write("big.KR8", file));
    EXPECT_TRUE(host.imageLoaded);
    // The cap counts the header: file bytes 256..33791 fill image bytes 0..33535, so image index
    // 33536 keeps 0xAA.
    EXPECT_TRUE(std::equal(file.begin() + 256, file.begin() + 33792, state.image.data()));
    EXPECT_EQ(state.image[33536], 0xAA);
    EXPECT_EQ(state.chipIndex, 12);
}

// The cases show a case-sensitive substring match within the header up to its first zero: KR8M454
// is found in KR8M454B, but not the reverse, not after the embedded zero, and not as kr8m454.
TEST_F(ImageLoaderTest, Kr8HeaderMustNameThePickedChipBeforeItsFirstZero) {
    const struct {
        const char* picked;
        std::string header;
        bool accepted;
    } cases[] = {
        {"KR8M454", "chip KR8M454B rev 2", true},
        {"KR8M454B", "chip KR8M454 rev 2", false},
        {"KR8M454", std::string("x\0KR8M454", 9), false},
        {"KR8M454", "kr8m454", false},
    };
    // The same file name is rewritten each round; the loaded flag and messages are reset so each
    // case is judged on its own.
    for (const auto& c : cases) {
        host.imageLoaded = false;
        prompts.messages.clear();
        Load(c.picked, dir.Write("fw.KR8", Kr8(c.header, Pattern(16))));
        EXPECT_EQ(host.imageLoaded, c.accepted) << c.picked << " / " << c.header;
        EXPECT_EQ(prompts.messages.empty(), c.accepted) << c.picked << " / " << c.header;
    }
}

TEST_F(ImageLoaderTest, RefusedKr8LeavesTheBufferUntouchedButNothingLoaded) {
    rollingAnswer = true;
    Load("KR8M454", dir.Write("good.KR8", Kr8("KR8M454", Pattern(64, 1))));
    ASSERT_TRUE(host.imageLoaded);
    // The refused load must not reach the rolling check, so its answer no longer matters; the
    // count below stays at 1.
    rollingAnswer = false;
    Load("KR8M454", dir.Write("other.KR8", Kr8("KR8M896", Pattern(64, 2))));
    EXPECT_FALSE(host.imageLoaded);
    EXPECT_EQ(state.image[1], Pattern(64, 1)[1]);
    // The refused file does not replace the INI path of the earlier good load.
    EXPECT_EQ(state.iniPath, dir.Path("good.INI"));
    EXPECT_EQ(checkedIniPaths.size(), 1u);
    // The file is cut to 0, 100 or 256 bytes: even a full 256-byte header with no image after it
    // is refused, and the buffer still holds the good image.
    for (const std::size_t size : {std::size_t{0}, std::size_t{100}, std::size_t{256}}) {
        std::vector<std::uint8_t> file = Kr8("KR8M454", {});
        file.resize(size);
        Load("KR8M454", dir.Write("short.KR8", file));
        EXPECT_FALSE(host.imageLoaded);
    }
    EXPECT_EQ(state.image[1], Pattern(64, 1)[1]);
    EXPECT_EQ(prompts.Texts().back(),
              "The KR8 file is too short: it holds no program image after its 256-byte header.");
}

TEST_F(ImageLoaderTest, Kr8CancelOrOpenFailureClearsTheLoadedBit) {
    Load("KR8M454", dir.Write("good.KR8", Kr8("KR8M454", Pattern(64, 1))));
    // Set by hand so that the cancel below can be seen to clear it.
    state.rollingEnabled = true;
    loader.LoadFileForChip("KR8M454");  // cancelled
    EXPECT_FALSE(host.imageLoaded);
    EXPECT_FALSE(state.rollingEnabled);
    EXPECT_EQ(state.image[1], Pattern(64, 1)[1]);

    // Marked loaded again because the cancel just cleared it.
    host.imageLoaded = true;
    // For a path that does not exist, the message is expected to carry the open error's text.
    Load("KR8M454", dir.Path("missing.KR8"));
    EXPECT_FALSE(host.imageLoaded);
    ASSERT_EQ(prompts.messages.size(), 1u);
    EXPECT_NE(prompts.messages[0].text.find("No such file or directory"), std::string::npos);
}

TEST_F(ImageLoaderTest, HexOrBinAfterKr8RestoresTheFileModeControls) {
    Load("KR8M454", dir.Write("fw.KR8", Kr8("KR8M454", Pattern(64))));
    EXPECT_TRUE(host.passwordBoxVisible);
    EXPECT_FALSE(host.codeSecurityButtonsEnabled);
    // A BIN load for KR32M3x after the KR8 load switches the controls back and moves chipIndex to
    // row 9.
    Load("KR32M3x", dir.Write("fw.bin", Pattern(64)));
    EXPECT_FALSE(host.passwordBoxVisible);
    EXPECT_TRUE(host.codeSecurityButtonsEnabled);
    EXPECT_EQ(state.chipIndex, 9);
}

}  // namespace
}  // namespace dorvel
