/*
 * Tests HidrawBackend against a FakeSysfs tree in a temporary folder, so nothing touches the real
 * sysfs or /dev. Each test builds devices with AddUsb or AddVirtual, sometimes damages or rewrites
 * files through the class links, then checks what Enumerate, Probe, SetFeature, GetFeature and
 * LastError report. Enumeration is checked for IDs, version, port, string descriptors and which
 * entries it skips. The transfer tests use a regular file or a missing path as the node, so every
 * ioctl fails.
 */
#include "hid/hidraw_backend.h"

#include <gtest/gtest.h>
#include <sys/stat.h>
#include <unistd.h>

#include <array>
#include <cerrno>
#include <filesystem>

#include "descriptors.h"
#include "fake_sysfs.h"

namespace dorvel {
namespace {

namespace d = test::descriptors;
namespace fs = std::filesystem;
using test::FakeSysfs;

// Each test gets a fresh tree. m_sys is declared before m_backend, so it is constructed first and
// the backend is built from roots that already exist.
class HidrawBackendTest : public testing::Test {
protected:
    FakeSysfs m_sys;
    HidrawBackend m_backend{m_sys.SysRoot(), m_sys.DevRoot()};
};

TEST_F(HidrawBackendTest, ReadsIdsCapsVersionAndPortFromSysfs) {
    // Behind hub 1-2 (whose own bcdDevice must not be taken), interface 1.
    m_sys.AddUsb({.node = 4,
                  .vendorId = 0x2E7B,
                  .productId = 0x75F0,
                  .bcdDevice = 0x1234,
                  .port = "1-2.3",
                  .interfaceNumber = 1,
                  .descriptor = d::kKeyboardWithReportIds,
                  .serial = "DV-0042",
                  .manufacturer = "Dorvel",
                  .product = "Bench unit"});
    // uhid: no USB device above it.
    m_sys.AddVirtual(2, 0x2E7B, 0x7900, d::kVendor64);

    const std::vector<HidInterfaceInfo> all = m_backend.Enumerate();
    ASSERT_EQ(all.size(), 2u);

    // Results come in node order: hidraw2 (the uhid device) is listed before hidraw4, though it
    // was added second.
    const HidInterfaceInfo& uhid = all[0];
    EXPECT_EQ(uhid.path, m_sys.NodePath(2));
    // With no USB parent, the instance is the name of the HID device folder.
    EXPECT_EQ(uhid.instance, FakeSysfs::HidFolderName(0x2E7B, 0x7900, 2));
    EXPECT_EQ(uhid.productId, 0x7900);
    EXPECT_EQ(uhid.versionNumber, 0);
    EXPECT_TRUE(uhid.hasDescriptor);
    // 65 is the 64-byte feature payload plus the leading report ID byte.
    EXPECT_EQ(uhid.featureReportByteLength, 65);
    EXPECT_EQ(uhid.featureValueCapCount, 1);
    EXPECT_EQ(uhid.firstFeatureReportId, 0);

    const HidInterfaceInfo& usb = all[1];
    EXPECT_EQ(usb.path, m_sys.NodePath(4));
    // This is the USB interface folder name: port, then configuration 1, interface 1.
    EXPECT_EQ(usb.instance, "1-2.3:1.1");
    EXPECT_EQ(usb.port, "1-2.3");
    EXPECT_EQ(usb.vendorId, 0x2E7B);
    EXPECT_EQ(usb.productId, 0x75F0);
    EXPECT_EQ(usb.versionNumber, 0x1234);
    EXPECT_EQ(usb.featureReportByteLength, 9);
    EXPECT_EQ(usb.firstFeatureReportId, 3);
    // The device's own strings, not the hub's or the root hub's above it.
    EXPECT_EQ(usb.serialNumber, "DV-0042");
    EXPECT_EQ(usb.manufacturer, "Dorvel");
    EXPECT_EQ(usb.product, "Bench unit");
    EXPECT_EQ(uhid.serialNumber, "");
    EXPECT_EQ(uhid.product, "");
}

// A device with no USB parent is placed by its physical path, the same for all its interfaces
// and for the device it becomes after it re-enumerates.
TEST_F(HidrawBackendTest, PortOfAVirtualDeviceIsItsPhysWithoutTheInterface) {
    const struct {
        const char* phys;
        const char* port;
    } cases[] = {
        {"HID_PHYS=dorvel-uhid/sim-1.1:1.0/input1", "dorvel-uhid/sim-1.1:1.0"},
        {"HID_PHYS=usb-0000:00:14.0-2/input12", "usb-0000:00:14.0-2"},
        {"HID_PHYS=i2c-ELAN0001:00", "i2c-ELAN0001:00"},
        {"HID_PHYS=bus/inputs", "bus/inputs"},
        {"HID_PHYS=", ""},
        {"NOT_HID_PHYS=x/input0", ""},
    };
    // Each case uses a new node and removes it at the end, so every Enumerate sees exactly one
    // device.
    int node = 0;
    for (const auto& c : cases) {
        SCOPED_TRACE(c.phys);
        m_sys.AddVirtual(node, 0x2E7B, 0x7900, d::kVendor64);
        // The class link resolves into the HID device folder, whose uevent is replaced with this
        // case's HID_PHYS line.
        const fs::path uevent = fs::canonical(m_sys.ClassLink(node) / "device") / "uevent";
        test::WriteFile(uevent, "DRIVER=hid-generic\nHID_ID=0003:00002E7B:00007900\n" +
                                    std::string(c.phys) + "\nHID_UNIQ=\n");
        const std::vector<HidInterfaceInfo> all = m_backend.Enumerate();
        ASSERT_EQ(all.size(), 1u);
        // A trailing /input with digits is cut off. /inputs is kept, a value without it is kept
        // whole, and any key other than HID_PHYS gives no port.
        EXPECT_EQ(all[0].port, c.port);
        m_sys.Remove(node++);
    }
}

TEST_F(HidrawBackendTest, SkipsWhatIsNotAReadableHidrawNode) {
    m_sys.AddUsb({.node = 0, .port = "1-1", .descriptor = d::kVendor8});
    m_sys.AddUsb({.node = 1, .port = "1-2", .descriptor = d::kVendor8});
    m_sys.AddUsb({.node = 3, .port = "1-3", .descriptor = d::kVendor8});
    m_sys.AddUsb({.node = 5, .port = "1-5", .descriptor = d::kVendor8});
    // A name that only looks like a node, a dangling link, a device without HID_ID.
    const fs::path classDir = m_sys.ClassLink(0).parent_path();
    // A name that is not hidraw plus digits must be skipped, or node 5 would be listed twice.
    fs::create_directory_symlink(fs::read_symlink(m_sys.ClassLink(5)), classDir / "hidraw5a");
    // Deleting the HID device folder leaves hidraw0's device link dangling.
    fs::remove_all(fs::canonical(m_sys.ClassLink(0) / "device"));
    fs::remove(fs::canonical(m_sys.ClassLink(1) / "device") / "report_descriptor");
    // A uevent without HID_ID drops node 3.
    test::WriteFile(fs::canonical(m_sys.ClassLink(3) / "device") / "uevent", "DRIVER=x\n");

    const std::vector<HidInterfaceInfo> all = m_backend.Enumerate();
    // Of the five class entries, only nodes 1 and 5 survive.
    ASSERT_EQ(all.size(), 2u);
    // Without a readable descriptor the interface is listed, with no capabilities.
    EXPECT_EQ(all[0].path, m_sys.NodePath(1));
    EXPECT_FALSE(all[0].hasDescriptor);
    EXPECT_EQ(all[1].path, m_sys.NodePath(5));
}

TEST(HidrawBackendRoots, MissingSysfsGivesNoInterfaces) {
    // A missing root gives an empty list rather than an error.
    HidrawBackend backend("/nonexistent-sysfs-root", "/dev");
    EXPECT_TRUE(backend.Enumerate().empty());
}

TEST_F(HidrawBackendTest, ProbeTellsPresentFromMissing) {
    m_sys.AddUsb({.node = 0, .descriptor = d::kVendor8});
    EXPECT_EQ(m_backend.Probe(m_sys.NodePath(0)), HidOpenStatus::kOk);
    // Node 7 was never added, so its node file does not exist.
    EXPECT_EQ(m_backend.Probe(m_sys.NodePath(7)), HidOpenStatus::kUnavailable);
}

TEST_F(HidrawBackendTest, ProbeTellsForbidden) {
    if (::geteuid() == 0) {
        GTEST_SKIP() << "file modes do not stop root; the discovery tests cover this case";
    }
    m_sys.AddUsb({.node = 0, .descriptor = d::kVendor8});
    // Mode 0 makes opening the node fail for an unprivileged user.
    ASSERT_EQ(::chmod(m_sys.NodePath(0).c_str(), 0), 0);
    EXPECT_EQ(m_backend.Probe(m_sys.NodePath(0)), HidOpenStatus::kPermissionDenied);
}

// The ioctls fail on anything that is not a hidraw node; the caller's buffer must survive that.
TEST_F(HidrawBackendTest, FailedTransfersReturnFalseAndLeaveTheBufferAlone) {
    m_sys.AddUsb({.node = 0, .descriptor = d::kVendor8});
    // Node 0 is a regular file, so the ioctl fails. Node 9 does not exist, so the open fails.
    for (const std::string& path : {m_sys.NodePath(0), m_sys.NodePath(9)}) {
        std::array<uint8_t, 9> report;
        report.fill(0x5A);
        EXPECT_FALSE(m_backend.SetFeature(path, report.data(), report.size())) << path;
        EXPECT_FALSE(m_backend.GetFeature(path, report.data(), report.size())) << path;
        EXPECT_EQ(report,
                  (std::array<uint8_t, 9>{0x5A, 0x5A, 0x5A, 0x5A, 0x5A, 0x5A, 0x5A, 0x5A, 0x5A}))
            << path;
    }
    std::array<uint8_t, 1> one{};
    // A zero length and a null buffer are both refused.
    EXPECT_FALSE(m_backend.SetFeature(m_sys.NodePath(0), one.data(), 0));
    EXPECT_FALSE(m_backend.GetFeature(m_sys.NodePath(0), nullptr, 9));
}

// A report that fails keeps the system's reason, for the log; a later success clears it.
TEST_F(HidrawBackendTest, AFailedReportKeepsItsErrno) {
    std::array<uint8_t, 9> report{};
    EXPECT_FALSE(m_backend.SetFeature(m_sys.NodePath(42), report.data(), report.size()));
    // Node 42 was never created.
    EXPECT_EQ(m_backend.LastError(), ENOENT);
    EXPECT_FALSE(m_backend.GetFeature(m_sys.NodePath(42), report.data(), report.size()));
    EXPECT_EQ(m_backend.LastError(), ENOENT);
    EXPECT_FALSE(m_backend.SetFeature(m_sys.NodePath(42), report.data(), 0));
    // EINVAL, not ENOENT, shows that the zero length is rejected before the missing path is
    // noticed.
    EXPECT_EQ(m_backend.LastError(), EINVAL);
}

}  // namespace
}  // namespace dorvel
