#pragma once

#include <cstdint>
#include <filesystem>
#include <optional>
#include <string>
#include <vector>

namespace dorvel::test {

// A private sysfs and /dev in a temporary folder, laid out as the kernel lays them out:
//   sys/class/hidraw/hidrawN ->
//   ../../devices/.../usb1/1-2/1-2.3/1-2.3:1.0/0003:VID:PID.n/hidraw/hidrawN
// with uevent and report_descriptor in the HID device folder, bcdDevice and the string
// descriptors in every USB device folder (root hub and hub included: they have strings of their
// own) and an empty regular file as each device node.
class FakeSysfs {
public:
    // devFolderLength: when set, the dev root is padded with nested folders to exactly that
    // many characters, to build device paths of a chosen length.
    explicit FakeSysfs(std::optional<size_t> devFolderLength = std::nullopt);
    ~FakeSysfs();
    FakeSysfs(const FakeSysfs&) = delete;
    FakeSysfs& operator=(const FakeSysfs&) = delete;

    struct UsbInterface {
        int node = 0;  // N of hidrawN
        uint16_t vendorId = 0x2E7B;
        uint16_t productId = 0x7300;
        uint16_t bcdDevice = 0x0100;
        std::string port = "1-2.3";  // a port behind hub 1-2, or a root port such as "1-4"
        int interfaceNumber = 0;
        std::vector<uint8_t> descriptor;
        // The device's string descriptors; an empty one has no file, as a device without it.
        std::string serial{};
        std::string manufacturer{};
        std::string product{};
    };
    void AddUsb(const UsbInterface& iface);
    // A device made through uhid: no USB device above it.
    void AddVirtual(int node, uint16_t vendorId, uint16_t productId,
                    const std::vector<uint8_t>& descriptor);
    void Remove(int node);  // as when the device is unplugged: class link and node disappear

    std::string SysRoot() const { return m_sys.string(); }
    std::string DevRoot() const { return m_dev.string(); }
    std::string NodePath(int node) const;
    std::filesystem::path ClassLink(int node) const;
    static std::string HidFolderName(uint16_t vendorId, uint16_t productId, int sequence);

private:
    void AddHidDevice(const std::filesystem::path& parent, int node, uint16_t vendorId,
                      uint16_t productId, const std::vector<uint8_t>& descriptor);

    std::filesystem::path m_top;
    std::filesystem::path m_sys;
    std::filesystem::path m_dev;
    int m_sequence = 0;
};

void WriteFile(const std::filesystem::path& file, const std::string& content);

}  // namespace dorvel::test
