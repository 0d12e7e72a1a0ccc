/*
 * Drives ImageLoader::LoadEmbeddedPackage against an in-memory resource set and checks what lands
 * in the shared ImageLoadState and in a headless host that records the texts and calls it
 * receives. Each test fills only the resources it needs, as UTF-16LE text or raw bytes, then loads
 * once or in a loop. It then reads back chip name and index, image bytes, code security, the
 * host's password, VID and PID texts and its settings extractions. A closing test checks the
 * UTF-16 helpers that the package texts go through.
 */
#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "image/headless_image_host.h"
#include "image/image_loader.h"
#include "image/package_resources.h"
#include "image/utf16.h"
#include "image_test_support.h"

namespace dorvel {
namespace {

using test::Pattern;
using test::ScriptedPrompts;

// Text resources are stored as UTF-16LE bytes, so every text resource in these tests goes through
// EncodeUtf16Le.
std::vector<std::uint8_t> Utf16(const std::string& text) {
    return EncodeUtf16Le(text);
}

class EmbeddedPackageTest : public ::testing::Test {
protected:
    // 0xAA is a sentinel: any image byte still 0xAA after a load was not written, which tells an
    // image shorter than the window from one padded with a fill.
    EmbeddedPackageTest() { state.image.Fill(0xAA); }

    bool Load() { return loader.LoadEmbeddedPackage(resources); }

    MemoryResourceSource resources;
    ImageLoadState state;
    HeadlessImageLoadHost host;
    ScriptedPrompts prompts;
    // Declared last because members are built in declaration order: state, host and prompts must
    // already exist when the loader is constructed from them.
    ImageLoader loader{state, host, prompts};
};

TEST_F(EmbeddedPackageTest, CompletePackageFillsTheWindow) {
    resources.Set(kResourceChipName, Utf16("KR32M3xB"));
    resources.Set(kResourceImage, Pattern(1000, 3));
    resources.Set(kResourcePassword, Utf16("12345678"));
    resources.Set(kResourceVid, Utf16("1A2B"));
    resources.Set(kResourcePid, Utf16("3C4D"));
    resources.Set(kResourceCodeSecurity, {0x02});
    const ResourceSource* extractedFrom = nullptr;
    // Records which source the host was asked to extract settings from, so the test can check that
    // it is the package's own resource source.
    host.extractSettings = [&](const ResourceSource& source) { extractedFrom = &source; };
    ASSERT_TRUE(Load());
    EXPECT_EQ(state.chipName, "KR32M3xB");
    EXPECT_EQ(state.chipIndex, 14);
    EXPECT_TRUE(
        std::equal(state.image.data(), state.image.data() + 1000, Pattern(1000, 3).begin()));
    EXPECT_EQ(state.image[1000], 0xAA);  // no fill
    EXPECT_EQ(state.codeSecurity, 2);
    EXPECT_EQ(host.passwordText, "12345678");
    EXPECT_EQ(host.vidText, "1A2B");
    EXPECT_EQ(host.pidText, "3C4D");
    EXPECT_EQ(extractedFrom, &resources);
    EXPECT_TRUE(host.imageLoaded);
    EXPECT_TRUE(prompts.messages.empty());
}

TEST_F(EmbeddedPackageTest, ImageSizeLimitFollowsTheChipFamily) {
    const struct {
        const char* chip;  // empty or unknown names fall back to row 0, an 8-bit chip
        std::size_t size;
        bool accepted;
    } cases[] = {
        {"KR8M454", 0x8400, true}, {"KR8M454", 0x8401, false},    {"NoSuchChip", 0x10000, false},
        {"", 0x8400, true},        {"KR32M60", kImageSize, true}, {"KR8M879", kImageSize, true},
    };
    // KR8M454 accepts 0x8400 bytes and refuses 0x8401, one byte over its limit; an unknown name is
    // refused at 0x10000, while an empty name gets the same 0x8400 as row 0.
    for (const auto& c : cases) {
        resources.Set(kResourceChipName, Utf16(c.chip));
        resources.Set(kResourceImage, std::vector<std::uint8_t>(c.size, 0x01));
        // Every round starts alike: the image refilled with 0xAA, and code security set to 7 while
        // the resource says 1, so a refused load shows as untouched values.
        state.image.Fill(0xAA);
        // The host is replaced rather than reused, so imageLoaded, passwordText and
        // settingsExtractions reflect this round alone.
        host = HeadlessImageLoadHost();
        state.codeSecurity = 7;
        resources.Set(kResourceCodeSecurity, {0x01});
        EXPECT_EQ(Load(), c.accepted) << c.chip << " " << c.size;
        EXPECT_EQ(state.image[0], c.accepted ? 0x01 : 0xAA) << c.chip;
        EXPECT_EQ(host.imageLoaded, c.accepted);
        // A refused image must leave everything else alone: no code security, password or settings
        // extraction is applied.
        if (!c.accepted) {
            EXPECT_EQ(state.codeSecurity, 7);
            EXPECT_EQ(host.passwordText, "");
            EXPECT_EQ(host.settingsExtractions, 0);
        }
    }
}

TEST_F(EmbeddedPackageTest, MissingResourcesTakeDefaults) {
    // An empty password resource counts as missing and gets the default text, as the absent VID
    // and PID resources do.
    resources.Set(kResourcePassword, {});
    state.codeSecurity = 3;
    ASSERT_TRUE(Load());
    EXPECT_EQ(state.chipName, "");
    EXPECT_EQ(state.chipIndex, 0);
    EXPECT_EQ(state.image[0], 0xAA);  // no image resource: buffer untouched
    EXPECT_EQ(state.codeSecurity, 3);
    EXPECT_EQ(host.passwordText, "47018253");
    EXPECT_EQ(host.vidText, "2E7B");
    EXPECT_EQ(host.pidText, "9423");
    // Settings extraction still runs once even when no resources are present.
    EXPECT_EQ(host.settingsExtractions, 1);
    EXPECT_TRUE(host.imageLoaded);
}

TEST_F(EmbeddedPackageTest, TextsAreCutAt259Characters) {
    std::string longText(300, 'x');
    // The y at index 258 is the 259th character: it must survive while the 41 characters after it
    // are cut.
    longText[258] = 'y';
    resources.Set(kResourcePassword, Utf16(longText));
    std::vector<std::uint8_t> odd = Utf16("AB");
    odd.push_back('C');  // odd byte count: the last byte is a character with a zero high byte
    resources.Set(kResourceVid, odd);
    std::vector<std::uint8_t> stopped = Utf16("12");
    // A zero UTF-16 unit ends the text, so the 3 after it is never read.
    stopped.insert(stopped.end(), {0, 0, '3', 0});
    resources.Set(kResourcePid, stopped);
    ASSERT_TRUE(Load());
    EXPECT_EQ(host.passwordText, std::string(258, 'x') + "y");
    EXPECT_EQ(host.vidText, "ABC");
    EXPECT_EQ(host.pidText, "12");
}

// Round trip over multi-byte UTF-8 text, including one character outside the basic plane that
// takes two UTF-16 units; the ten units give 20 bytes.
TEST(Utf16, RoundTripsOutsideTheBasicPlane) {
    const std::string text =
        "Gr\xC3\xBC\xC3\x9F"
        "e \xE2\x82\xAC \xF0\x9D\x84\x9E";
    const std::vector<std::uint8_t> encoded = EncodeUtf16Le(text);
    EXPECT_EQ(encoded.size(), 2u * 10);
    EXPECT_EQ(DecodeUtf16Le(encoded), text);
    // An unpaired unit is replaced by the character shown instead of ending the decode, so the
    // following a still comes through.
    EXPECT_EQ(DecodeUtf16Le(std::vector<std::uint8_t>{0x3D, 0xD8, 'a', 0}),
              "\xEF\xBF\xBD"
              "a");
    // The reverse direction: a byte that is not valid UTF-8 encodes as one replacement unit of two
    // bytes rather than being dropped.
    EXPECT_EQ(EncodeUtf16Le("\xFF"), (std::vector<std::uint8_t>{0xFD, 0xFF}));
}

}  // namespace
}  // namespace dorvel
