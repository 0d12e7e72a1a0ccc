#include <gtest/gtest.h>
#include <unistd.h>

#include <cstring>
#include <filesystem>
#include <string>

#include "descriptors.h"
#include "fake_sysfs.h"
#include "hid/hid_backend.h"
#include "hid/hid_link.h"
#include "hid/hid_slots.h"
#include "hid/hidraw_backend.h"

// Discovery end to end over the hidraw backend on fake sysfs trees.
namespace dorvel {
namespace {

namespace d = test::descriptors;
using test::FakeSysfs;

constexpr uint16_t kVid = 0x2E7B;
constexpr uint16_t kPid = 0x7300;

std::string Instance(const HidLink& link, int index) {
    char text[kHidTextSize];
    std::memset(text, 'x', sizeof text);
    if (!link.DeviceInstance(text, index)) {
        return "<none>";
    }
    return text;
}

bool TableIsZero(const HidLink& link) {
    static const HidSlotArray kZero = {};
    return std::memcmp(static_cast<const void*>(&link.Table().devices),
                       static_cast<const void*>(&kZero), sizeof kZero) == 0;
}

class HidrawDiscoveryTest : public testing::Test {
protected:
    explicit HidrawDiscoveryTest(std::optional<size_t> devFolderLength = std::nullopt)
        : m_sys(devFolderLength), m_backend(m_sys.SysRoot(), m_sys.DevRoot()) {}

    void SetUp() override { m_link.SetExpectedReportSize(8); }

    // A boot loader interface at the given node and port.
    void AddLoader(int node, const std::string& port, uint16_t bcdDevice = 0x0100,
                   const std::vector<uint8_t>& descriptor = d::kVendor8) {
        m_sys.AddUsb({.node = node,
                      .vendorId = kVid,
                      .productId = kPid,
                      .bcdDevice = bcdDevice,
                      .port = port,
                      .descriptor = descriptor});
    }

    FakeSysfs m_sys;
    HidrawBackend m_backend;
    HidLink m_link{m_backend};  // discovery on a link of the test's own
};

TEST_F(HidrawDiscoveryTest, CompositeDeviceGivesOnlyItsVendorInterfaceASlot) {
    // An unrelated mouse with a qualifying descriptor, then the product's keyboard interface
    // (report IDs, its own 9-byte feature report) and its vendor interface.
    m_sys.AddUsb({.node = 0,
                  .vendorId = 0x046D,
                  .productId = 0xC077,
                  .bcdDevice = 0x7200,
                  .port = "1-1",
                  .descriptor = d::kVendor8});
    m_sys.AddUsb({.node = 1,
                  .vendorId = kVid,
                  .productId = kPid,
                  .bcdDevice = 0x0123,
                  .port = "1-2.3",
                  .interfaceNumber = 0,
                  .descriptor = d::kKeyboardWithReportIds});
    m_sys.AddUsb({.node = 2,
                  .vendorId = kVid,
                  .productId = kPid,
                  .bcdDevice = 0x0123,
                  .port = "1-2.3",
                  .interfaceNumber = 1,
                  .descriptor = d::kVendor8});

    EXPECT_EQ(m_link.FindHidDevice(kVid, kPid), 1);
    EXPECT_EQ(m_link.DeviceCount(), 1);
    const HidDeviceSlot& slot = m_link.Table().devices[0];
    EXPECT_EQ(slot.slotNumber, 0);
    EXPECT_EQ(std::string(slot.devicePath), m_sys.NodePath(2));
    EXPECT_EQ(Instance(m_link, 0), "1-2.3:1.1");
    EXPECT_EQ(Instance(m_link, 1), "<none>");
    EXPECT_EQ(slot.caps.featureReportByteLength, 9);
    EXPECT_EQ(slot.attributes.vendorId, kVid);
    EXPECT_EQ(slot.attributes.productId, kPid);
    EXPECT_EQ(slot.attributes.versionNumber, 0x0123);
    EXPECT_EQ(m_link.DeviceVersion(), 0x0123u);
}

// Each row: the one interface present and what discovery makes of it.
struct SingleInterfaceCase {
    const char* name;
    int reportSize;  // the chip family's, as SetExpectedReportSize gets it
    std::vector<uint8_t> descriptor;
    int expectedCount;
};

class HidrawSingleInterfaceTest : public HidrawDiscoveryTest,
                                  public testing::WithParamInterface<SingleInterfaceCase> {};

TEST_P(HidrawSingleInterfaceTest, SlotOnlyForRightLengthAndReportIdZeroButVersionAlways) {
    const SingleInterfaceCase& c = GetParam();
    AddLoader(0, "1-4", 0x0457, c.descriptor);
    m_link.SetExpectedReportSize(c.reportSize);
    EXPECT_EQ(m_link.FindHidDevice(kVid, kPid), c.expectedCount);
    EXPECT_EQ(m_link.DeviceCount(), c.expectedCount);
    EXPECT_EQ(m_link.DeviceVersion(), 0x0457u);  // recorded for every VID/PID match
}

const SingleInterfaceCase kSingleInterfaceCases[] = {
    {"EightByteLoader", 8, d::kVendor8, 1},
    {"SixtyFourByteLoader", 64, d::kVendor64, 1},
    {"SixtyFourByteLoaderWanted8", 8, d::kVendor64, 0},
    {"EightByteLoaderWanted64", 64, d::kVendor8, 0},
    {"ReportIdOtherThanZero",
     8,
     {0x06, 0x00, 0xFF, 0x09, 0x01, 0xA1, 0x01, 0x85, 0x01, 0x75, 0x08, 0x95, 0x08, 0x09, 0x01,
      0xB1, 0x02, 0xC0},
     0},
    {"MalformedDescriptor", 8, {0x06, 0x00, 0xFF, 0x09, 0x01, 0xA1, 0x01, 0x75, 0x08}, 0},
    {"NoFeatureReport", 8, d::kBootKeyboard, 0},
};

INSTANTIATE_TEST_SUITE_P(Interfaces, HidrawSingleInterfaceTest,
                         testing::ValuesIn(kSingleInterfaceCases),
                         [](const testing::TestParamInfo<SingleInterfaceCase>& param) {
                             return std::string(param.param.name);
                         });

// hidraw10 sorts before hidraw9 as text; slot 0 must be the lower node number.
TEST_F(HidrawDiscoveryTest, TwoQualifyingInterfacesFillSlotsInNodeOrder) {
    AddLoader(10, "1-3", 0x0200);
    AddLoader(9, "1-4", 0x0100);

    EXPECT_EQ(m_link.FindHidDevice(kVid, kPid), 2);
    EXPECT_EQ(std::string(m_link.Table().devices[0].devicePath), m_sys.NodePath(9));
    EXPECT_EQ(std::string(m_link.Table().devices[1].devicePath), m_sys.NodePath(10));
    EXPECT_EQ(m_link.Table().devices[1].slotNumber, 1);
    EXPECT_EQ(Instance(m_link, 0), "1-4:1.0");
    EXPECT_EQ(Instance(m_link, 1), "1-3:1.0");
    EXPECT_EQ(m_link.DeviceVersion(), 0x0200u);  // the last match in enumeration order
}

TEST_F(HidrawDiscoveryTest, EmptyDiscoveryClearsTheTableButKeepsTheVersion) {
    AddLoader(0, "1-2.3", 0x0310);
    ASSERT_EQ(m_link.FindHidDevice(kVid, kPid), 1);

    m_sys.Remove(0);
    EXPECT_EQ(m_link.FindHidDevice(kVid, kPid), 0);
    EXPECT_EQ(m_link.DeviceCount(), 0);
    EXPECT_TRUE(TableIsZero(m_link));
    EXPECT_EQ(m_link.DeviceVersion(), 0x0310u);

    // A later VID/PID match replaces it even without a slot.
    AddLoader(1, "1-2.3", 0x0420, d::kVendor64);
    EXPECT_EQ(m_link.FindHidDevice(kVid, kPid), 0);
    EXPECT_EQ(m_link.DeviceVersion(), 0x0420u);
}

// A full table fills its slots in enumeration order and counts the interfaces left over, so that
// no unit is dropped unseen; a gang's link holds them all.
TEST(HidrawDiscovery, TableBeyondItsCapacityCountsTheSurplus) {
    struct Case {
        int capacity;  // 0: left as it is
        int attached;
        int slotted;
        int surplus;
    };
    const Case cases[] = {
        {0, 12, kHidSlotCount, 2},
        {kHidGangSlotCount, 12, 12, 0},
        {kHidGangSlotCount, kHidGangSlotCount + 1, kHidGangSlotCount, 1},
        {1, 3, 1, 2},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE("capacity " + std::to_string(c.capacity) + ", " + std::to_string(c.attached) +
                     " attached");
        FakeSysfs sys;
        HidrawBackend backend(sys.SysRoot(), sys.DevRoot());
        HidLink link(backend);
        link.SetExpectedReportSize(8);
        if (c.capacity > 0) {
            link.SetSlotCapacity(c.capacity);
        }
        for (int node = 0; node < c.attached; ++node) {
            sys.AddUsb({.node = node,
                        .vendorId = kVid,
                        .productId = kPid,
                        .port = "1-" + std::to_string(node + 1),
                        .descriptor = d::kVendor8});
        }
        EXPECT_EQ(link.FindHidDevice(kVid, kPid), c.slotted);
        EXPECT_EQ(link.DeviceCount(), c.slotted);
        EXPECT_EQ(link.SurplusDevices(), c.surplus);
        for (int slot = 0; slot < c.slotted; ++slot) {
            EXPECT_EQ(std::string(link.Table().devices[slot].devicePath), sys.NodePath(slot));
            EXPECT_EQ(link.Table().devices[slot].slotNumber, slot);
        }
        EXPECT_EQ(link.Table().devices[c.slotted - 1].caps.featureReportByteLength, 9);
        // Nothing of the surplus was written past the capacity.
        if (c.slotted < kHidGangSlotCount) {
            EXPECT_EQ(link.Table().devices[c.slotted].devicePath[0], '\0');
        }
        // The next discovery that finds fewer clears the count.
        for (int node = 0; node < c.attached; ++node) {
            sys.Remove(node);
        }
        EXPECT_EQ(link.FindHidDevice(kVid, kPid), 0);
        EXPECT_EQ(link.SurplusDevices(), 0);
        EXPECT_TRUE(TableIsZero(link));
    }
}

TEST_F(HidrawDiscoveryTest, NodeThatCannotBeOpenedGetsNoSlot) {
    AddLoader(0, "1-3");
    AddLoader(1, "1-4");
    std::filesystem::remove(m_sys.NodePath(0));  // sysfs lists it, the node is gone

    EXPECT_EQ(m_link.FindHidDevice(kVid, kPid), 1);
    EXPECT_EQ(std::string(m_link.Table().devices[0].devicePath), m_sys.NodePath(1));
    EXPECT_TRUE(m_link.PermissionDenied().empty());
}

// Delegates to the hidraw backend but refuses permission for one path, as an unprivileged user
// sees a node without the udev rule (file modes cannot show that when the tests run as root).
class PermissionDeniedBackend : public HidrawBackend {
public:
    PermissionDeniedBackend(const FakeSysfs& sys, std::string denied)
        : HidrawBackend(sys.SysRoot(), sys.DevRoot()), m_denied(std::move(denied)) {}
    HidOpenStatus Probe(const std::string& path) override {
        return path == m_denied ? HidOpenStatus::kPermissionDenied : HidrawBackend::Probe(path);
    }

private:
    std::string m_denied;
};

TEST_F(HidrawDiscoveryTest, PermissionDeniedIsRememberedForTheMessage) {
    AddLoader(0, "1-3");
    AddLoader(1, "1-4");
    PermissionDeniedBackend backend(m_sys, m_sys.NodePath(0));
    m_link.SetBackend(&backend);

    EXPECT_EQ(m_link.FindHidDevice(kVid, kPid), 1);
    EXPECT_EQ(std::string(m_link.Table().devices[0].devicePath), m_sys.NodePath(1));
    EXPECT_EQ(m_link.PermissionDenied(), std::vector<std::string>{m_sys.NodePath(0)});

    // The list belongs to the last discovery.
    m_link.SetBackend(&m_backend);
    m_link.FindHidDevice(kVid, kPid);
    EXPECT_TRUE(m_link.PermissionDenied().empty());
}

// A dev root padded so that /hidraw1 ends at 255 characters and /hidraw10 at 256.
class HidrawLongPathTest : public HidrawDiscoveryTest {
protected:
    HidrawLongPathTest() : HidrawDiscoveryTest(kHidTextSize - 1 - std::strlen("/hidraw1")) {}
};

TEST_F(HidrawLongPathTest, PathThatDoesNotFitTheSlotIsSkipped) {
    AddLoader(1, "1-3");
    AddLoader(10, "1-4");
    ASSERT_EQ(m_sys.NodePath(1).size(), kHidTextSize - 1u);
    ASSERT_EQ(m_sys.NodePath(10).size(), static_cast<size_t>(kHidTextSize));

    EXPECT_EQ(m_link.FindHidDevice(kVid, kPid), 1);
    EXPECT_EQ(std::string(m_link.Table().devices[0].devicePath), m_sys.NodePath(1));
}

}  // namespace
}  // namespace dorvel
