/*
 * Tests device discovery and special-firmware loading against a fake HID backend that only lists
 * the interfaces a test attaches. DeviceSearchTest owns a link over that backend, a temporary
 * directory for firmware files, the load state, the found ids and the recorded prompts. Entry
 * builds special PID entries whose firmware lies under the directory's Settings/FWFiles, and Find
 * runs FindTargetDevice with fixed boxes. SpecialFirmwareTest reuses the same state to call
 * LoadSpecialFirmware and checks the image bytes, code security, chip name and messages.
 */
#include "config/device_search.h"

#include <gtest/gtest.h>

#include "config/config_texts.h"
#include "hid/hid_backend.h"
#include "hid/hid_link.h"
#include "test_support.h"

namespace dorvel {
namespace {

using test::RecordingPrompts;
using test::TempDir;
using test::WriteFile;

// Probe always succeeds and both feature transfers fail, so a search can only go by what Enumerate
// lists.
class FakeHidBackend : public HidBackend {
public:
    void Attach(uint16_t vid, uint16_t pid, int reportSize) {
        HidInterfaceInfo info;
        // The path is numbered by attach order, so each interface gets its own: the first is
        // /dev/fake0, the second /dev/fake1.
        info.path = "/dev/fake" + std::to_string(m_interfaces.size());
        info.vendorId = vid;
        info.productId = pid;
        info.hasDescriptor = true;
        // The listed feature length is one more than the report size: 8 gives 9 and 64 gives 65,
        // the lengths the tests later expect the link to hold.
        info.featureReportByteLength = static_cast<uint16_t>(reportSize + 1);
        m_interfaces.push_back(info);
    }
    std::vector<HidInterfaceInfo> Enumerate() override { return m_interfaces; }
    HidOpenStatus Probe(const std::string&) override { return HidOpenStatus::kOk; }
    bool SetFeature(const std::string&, const uint8_t*, size_t) override { return false; }
    bool GetFeature(const std::string&, uint8_t*, size_t) override { return false; }

private:
    std::vector<HidInterfaceInfo> m_interfaces;
};

// Boot loaders of two rows: KR8M454 (row 0, 8-byte reports) and KR32M3x (row 9, 64-byte reports).
constexpr DeviceIds kKr8BootLoader{0x2E7B, 0x7300};
constexpr DeviceIds kKr32BootLoader{0x2E7B, 0x7900};

class DeviceSearchTest : public ::testing::Test {
protected:
    // The link starts out expecting 8-byte reports; a successful search resets it from the found
    // chip, which is why 65 can appear after a 64-byte match.
    DeviceSearchTest() { m_link.SetExpectedReportSize(8); }

    SpecialPidEntry Entry(const std::string& vid, const std::string& pid, const std::string& chip,
                          const std::string& fwName, const std::string& fwType) {
        // Code security defaults to 0; SpecialFirmwareTest overwrites it in Load.
        return {vid, pid, chip, m_dir / ("Settings/FWFiles/" + fwName), fwType, 0};
    }
    bool Find(const std::vector<SpecialPidEntry>& entries, bool checkBootLoaderId = true) {
        // Find writes its results into m_state and m_device, and its messages go to m_prompts, so
        // each test reads them back after the call.
        const DeviceSearch search{entries, "2E7B", "9423", checkBootLoaderId};
        return FindTargetDevice(m_link, search, m_state, m_device, m_prompts);
    }

    FakeHidBackend m_backend;
    HidLink m_link{m_backend};
    TempDir m_dir;
    ImageLoadState m_state;
    DeviceIds m_device;
    RecordingPrompts m_prompts;
};

// DeviceIds is compared here field by field so that EXPECT_TRUE can check whole ids.
bool operator==(DeviceIds a, DeviceIds b) {
    return a.vid == b.vid && a.pid == b.pid;
}

// Entry 0's own product is not attached, but its chip's boot loader is; with the fallback on, that
// boot loader is taken ahead of entry 1's product, which is attached.
TEST_F(DeviceSearchTest, EarlierEntrysBootLoaderComesBeforeLaterEntrysProduct) {
    m_backend.Attach(kKr8BootLoader.vid, kKr8BootLoader.pid, 8);
    m_backend.Attach(0x1234, 0x0002, 64);
    const std::vector<SpecialPidEntry> entries = {
        Entry("0x1234", "0x0001", "KR8M454", "a.bin", "BIN"),
        Entry("0x1234", "0x0002", "KR32M3x", "b.bin", "BIN"),
    };
    ASSERT_TRUE(Find(entries));
    EXPECT_TRUE(m_device == kKr8BootLoader);
    EXPECT_EQ(m_state.chipName, "KR8M454");
    EXPECT_EQ(m_link.Table().expectedFeatureLength, 9);

    // Without the boot-loader fallback the second entry's product is the match.
    ASSERT_TRUE(Find(entries, false));
    EXPECT_TRUE(m_device == (DeviceIds{0x1234, 0x0002}));
    EXPECT_EQ(m_state.chipName, "KR32M3x");
    EXPECT_EQ(m_state.chipIndex, 9);
    EXPECT_EQ(m_link.Table().expectedFeatureLength, 65);
}

// Entry 0's ids are attached with 8-byte reports, but its chip uses 64-byte reports, so it is
// passed over. Entry 1 matches next, and entry 2 is never reached even though its ids are attached
// too.
TEST_F(DeviceSearchTest, FirstAttachedEntryWinsAndReportSizeFollowsItsChip) {
    m_backend.Attach(0x1234, 0x0001, 8);  // 8-byte reports: not the 64-byte chip of entry 0
    m_backend.Attach(0x1234, 0x0002, 8);
    const std::vector<SpecialPidEntry> entries = {
        Entry("0x1234", "0x0001", "KR32M3x", "a.bin", "BIN"),
        Entry("0x1234", "0x0002", "KR8M454", "b.bin", "BIN"),
        Entry("0x1234", "0x0001", "KR8M454", "c.bin", "BIN"),
    };
    ASSERT_TRUE(Find(entries, false));
    EXPECT_TRUE(m_device == (DeviceIds{0x1234, 0x0002}));
}

// The 0:0 device is attached, so "0" matches it, while empty or non-numeric texts match nothing
// even there. "2E7B" without 0x is read as decimal and so misses the 0x2E7B device.
TEST_F(DeviceSearchTest, IdTextsWithoutPrefixAreDecimalAndTextsWithoutNumberMatchNothing) {
    m_backend.Attach(0x2E7B, 0x0001, 8);
    m_backend.Attach(0, 0, 8);
    EXPECT_FALSE(Find({Entry("2E7B", "0x0001", "KR8M454", "a", "BIN")}, false));
    EXPECT_FALSE(Find({Entry("", "", "KR8M454", "a", "BIN")}, false));
    EXPECT_FALSE(Find({Entry("VID", "PID", "KR8M454", "a", "BIN")}, false));
    EXPECT_TRUE(Find({Entry("0x2E7B", "0x0001", "KR8M454", "a", "BIN")}, false));
    EXPECT_TRUE(Find({Entry("0", "0", "KR8M454", "a", "BIN")}, false));  // 0 is a number
}

// With no device found, the firmware file is not read (image[0] keeps 0xEE) and nothing is shown.
TEST_F(DeviceSearchTest, NoDeviceNoFirmwareAndNoMessage) {
    m_state.image.Fill(0xEE);
    WriteFile(m_dir / "Settings/FWFiles/a.kr8", std::string(300, '\x11'));
    EXPECT_FALSE(Find({Entry("0x1234", "0x0001", "KR8M454", "a.kr8", "KR8")}));
    EXPECT_TRUE(m_prompts.messages.empty());
    EXPECT_EQ(m_state.image[0], 0xEE);
}

// With only the KR32 boot loader attached, the boxes' ids fail unless the fallback is on. The
// fallback then takes the boot loader of the row of m_state's chip name and sets chipIndex to 9.
TEST_F(DeviceSearchTest, BoxesThenBootLoaderOfTheChipsRow) {
    m_state.chipName = "KR32M3x";
    m_link.SetExpectedReportSize(64);
    m_backend.Attach(0x2E7B, 0x9423, 64);
    ASSERT_TRUE(FindDeviceByBoxes(m_link, "2E7B", "9423", true, m_state, m_device));
    EXPECT_TRUE(m_device == (DeviceIds{0x2E7B, 0x9423}));

    FakeHidBackend bootLoaderOnly;
    bootLoaderOnly.Attach(kKr32BootLoader.vid, kKr32BootLoader.pid, 64);
    m_link.SetBackend(&bootLoaderOnly);
    EXPECT_FALSE(FindDeviceByBoxes(m_link, "2E7B", "9423", false, m_state, m_device));
    ASSERT_TRUE(FindDeviceByBoxes(m_link, "2E7B", "9423", true, m_state, m_device));
    EXPECT_TRUE(m_device == kKr32BootLoader);
    EXPECT_EQ(m_state.chipIndex, 9);
}

TEST_F(DeviceSearchTest, BoxTextThatIsNoHexNumberFindsNoDevice) {
    m_backend.Attach(0, 0, 8);
    // Each of these is refused: empty, not hex, a leading space, and five digits. "0000" and "0"
    // are accepted as zero.
    for (const char* box : {"", "xyz", " 2E7B", "12E7B"}) {
        EXPECT_FALSE(FindDeviceByBoxes(m_link, box, box, false, m_state, m_device)) << box;
    }
    EXPECT_TRUE(FindDeviceByBoxes(m_link, "0000", "0", false, m_state, m_device));
}

class SpecialFirmwareTest : public DeviceSearchTest {
protected:
    bool Load(const std::string& fwName, const std::string& fwType, int codeSecurity = 0) {
        SpecialPidEntry entry = Entry("0x2E7B", "0x0001", m_chip, fwName, fwType);
        entry.codeSecurity = codeSecurity;
        return LoadSpecialFirmware(entry, m_state, m_prompts);
    }
    std::string Firmware(const std::string& name) { return m_dir / ("Settings/FWFiles/" + name); }

    std::string m_chip = "KR8M454";
};

// The first 256 bytes are skipped; the 44 that follow land at image[0..43], and image[44] keeps
// its fill. The entry's code security of 1 is not applied.
TEST_F(SpecialFirmwareTest, Kr8CopiesFromOffset256WithoutFill) {
    m_state.image.Fill(0xEE);
    std::string file(256, 'H');
    for (int i = 0; i < 44; ++i) {
        file += static_cast<char>(i + 1);
    }
    WriteFile(Firmware("a.kr8"), file);
    m_state.codeSecurity = 3;
    ASSERT_TRUE(Load("a.kr8", "kr8", 1));
    EXPECT_EQ(m_state.image[0], 1);
    EXPECT_EQ(m_state.image[43], 44);
    EXPECT_EQ(m_state.image[44], 0xEE);
    EXPECT_EQ(m_state.codeSecurity, 3);  // a KR8 entry leaves the code security alone
    EXPECT_EQ(m_state.chipName, "KR8M454");
}

TEST_F(SpecialFirmwareTest, Kr8SizeEdges) {
    // limit is the 256-byte header plus a full image. 255 bytes has no complete header, 256 loads
    // an empty body, limit fills the last image byte, and limit + 1 is refused.
    const size_t limit = 256 + kImageSize;
    const int descriptors = test::OpenDescriptorCount();
    const struct {
        size_t size;
        bool loads;
    } cases[] = {{255, false}, {256, true}, {limit, true}, {limit + 1, false}};
    for (const auto& c : cases) {
        m_prompts.messages.clear();
        m_state.image.Fill(0xEE);
        WriteFile(Firmware("s.kr8"), std::string(c.size, '\x11'));
        EXPECT_EQ(Load("s.kr8", "KR8"), c.loads) << c.size;
        if (c.loads) {
            EXPECT_TRUE(m_prompts.messages.empty());
            // Only a file of exactly limit bytes reaches the last image byte.
            EXPECT_EQ(m_state.image[kImageSize - 1], c.size == limit ? 0x11 : 0xEE) << c.size;
        } else {
            ASSERT_EQ(m_prompts.messages.size(), 1U) << c.size;
            EXPECT_EQ(m_prompts.messages[0].caption, "Error");
            EXPECT_EQ(m_prompts.messages[0].text, "Load KR8 File Failed!!");
            EXPECT_EQ(m_state.image[0], 0xEE) << "nothing read from a refused file";
        }
    }
    EXPECT_EQ(test::OpenDescriptorCount(), descriptors) << "a firmware file was left open";
}

TEST_F(SpecialFirmwareTest, MissingKr8IsReported) {
    EXPECT_FALSE(Load("none.kr8", "KR8"));
    EXPECT_EQ(m_prompts.Texts(), std::vector<std::string>{"Load KR8 File Failed!!"});
}

TEST_F(SpecialFirmwareTest, HexOfAnyCaseLoadsWithTheChipsFillAndCodeSecurity) {
    // image[4] lies past the four data bytes, so reading 0x00 there instead of 0xEE shows the
    // image was refilled with this chip's fill.
    m_chip = "KR32M8x";  // fills with 0x00
    m_state.image.Fill(0xEE);
    WriteFile(Firmware("App.HEX"), ":0400000001020304F2\r\n:00000001FF\r\n");
    ASSERT_TRUE(Load("app.hex", "hex", 2));  // names differ in case only
    EXPECT_EQ(m_state.image[0], 1);
    EXPECT_EQ(m_state.image[3], 4);
    EXPECT_EQ(m_state.image[4], 0x00);
    EXPECT_EQ(m_state.codeSecurity, 2);
    EXPECT_EQ(m_state.chipIndex, 13);
}

TEST_F(SpecialFirmwareTest, BadHexShowsTheReadersMessageThenItsOwn) {
    // The first record differs from the good one above only in its checksum byte (F3 instead of
    // F2). The reader's own message comes first, then the loader's message naming the entry's ids.
    WriteFile(Firmware("bad.hex"), ":0400000001020304F3\r\n:00000001FF\r\n");
    EXPECT_FALSE(Load("bad.hex", "HEX"));
    ASSERT_EQ(m_prompts.messages.size(), 2U);
    EXPECT_EQ(m_prompts.messages[1].text,
              "The format of hex file for special VID 0x2E7B, PID 0x0001 is wrong!");
}

TEST_F(SpecialFirmwareTest, OtherTypesCountAsFoundAndLoadNothing) {
    m_state.image.Fill(0xEE);
    // Both "BIN" and an empty type report success without touching the image or showing anything.
    for (const char* type : {"BIN", ""}) {
        EXPECT_TRUE(Load("whatever.bin", type)) << type;
    }
    EXPECT_EQ(m_state.image[0], 0xEE);
    EXPECT_TRUE(m_prompts.messages.empty());
}

}  // namespace
}  // namespace dorvel
