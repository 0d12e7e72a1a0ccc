/*
 * Builds a throwaway imitation of the Linux sysfs and /dev trees under a fresh temporary folder,
 * which the destructor deletes whole. AddUsb writes a USB device with its chain of hubs and one
 * interface, and AddVirtual a folder under the uhid misc device; both end in AddHidDevice. That
 * call writes the HID folder, its hidraw node folder, the class/hidraw link and an empty file
 * standing for the node in dev. Remove takes away only the link and the node file, so the device
 * folders stay behind. m_sequence is shared by every added device and numbers the HID folder
 * names.
 */
#include "fake_sysfs.h"

#include <unistd.h>

#include <cstdio>
#include <cstdlib>
#include <fstream>
#include <stdexcept>
#include <utility>

namespace dorvel::test {
namespace fs = std::filesystem;

namespace {

constexpr const char* kHostController = "devices/pci0000:00/0000:00:14.0";

// Lower case is what the USB attribute files hold; the HID uevent uses upper case.
std::string Hex4(unsigned value, bool upper) {
    char text[8];
    std::snprintf(text, sizeof text, upper ? "%04X" : "%04x", value);
    return text;
}

std::string MakeTempFolder() {
    std::string pattern = (fs::temp_directory_path() / "dorvel-hid-test-XXXXXX").string();
    if (::mkdtemp(pattern.data()) == nullptr) {
        throw std::runtime_error("mkdtemp failed");
    }
    return pattern;
}

// The folders of a USB device and its hubs up to the root hub, e.g. "1-2.3" gives
// usb1/1-2/1-2.3, each with its own bcdDevice.
fs::path UsbDeviceFolder(const fs::path& sys, const std::string& port, uint16_t bcdDevice) {
    // The bus number is the text before the first '-', e.g. "1" for "1-2.3".
    const std::string bus = port.substr(0, port.find('-'));
    fs::path folder = sys / kHostController / ("usb" + bus);
    fs::create_directories(folder);
    WriteFile(folder / "bcdDevice", "0606\n");
    WriteFile(folder / "serial", "0000:00:14.0\n");
    WriteFile(folder / "product", "xHCI Host Controller\n");
    // Each prefix ending before a '.' is a hub folder nested in the last. For "1-2.3" the loop
    // adds 1-2 as a hub, then 1-2.3, and stops at npos. A port without a '.' sits straight under
    // the root hub.
    for (size_t end = port.find('.');; end = port.find('.', end + 1)) {
        folder /= port.substr(0, end);
        fs::create_directories(folder);
        if (end == std::string::npos) {
            break;
        }
        WriteFile(folder / "bcdDevice", "0b32\n");  // a hub between the root and the device
        WriteFile(folder / "product", "USB2.0 Hub\n");
    }
    // Only the last folder, the device itself, gets the caller's bcdDevice.
    WriteFile(folder / "bcdDevice", Hex4(bcdDevice, false) + "\n");
    return folder;
}

}  // namespace

void WriteFile(const fs::path& file, const std::string& content) {
    std::ofstream out(file, std::ios::binary | std::ios::trunc);
    out << content;
    // The stream is checked after writing, so a failed open or a failed write both throw.
    if (!out) {
        throw std::runtime_error("cannot write " + file.string());
    }
}

FakeSysfs::FakeSysfs(std::optional<size_t> devFolderLength) : m_top(MakeTempFolder()) {
    m_sys = m_top / "sys";
    m_dev = m_top / "dev";
    if (devFolderLength) {
        // Pads dev with folders of 'd' until its path reaches the length asked for. Each name
        // holds at most 200 characters. Starting at 40 characters with 300 asked: the first name
        // adds 201, giving 241; the next has room 58, giving 300.
        while (m_dev.string().size() + 1 < *devFolderLength) {
            const size_t room = *devFolderLength - m_dev.string().size() - 1;
            m_dev /= std::string(std::min<size_t>(room, 200), 'd');
        }
    }
    fs::create_directories(m_sys / "class" / "hidraw");
    fs::create_directories(m_dev);
}

FakeSysfs::~FakeSysfs() {
    std::error_code ignored;
    // The error_code overload keeps the destructor from throwing.
    fs::remove_all(m_top, ignored);
}

std::string FakeSysfs::NodePath(int node) const {
    return (m_dev / ("hidraw" + std::to_string(node))).string();
}

fs::path FakeSysfs::ClassLink(int node) const {
    return m_sys / "class" / "hidraw" / ("hidraw" + std::to_string(node));
}

std::string FakeSysfs::HidFolderName(uint16_t vendorId, uint16_t productId, int sequence) {
    char text[32];
    std::snprintf(text, sizeof text, "0003:%04X:%04X.%04X", vendorId, productId,
                  static_cast<unsigned>(sequence));
    return text;
}

void FakeSysfs::AddUsb(const UsbInterface& iface) {
    const fs::path device = UsbDeviceFolder(m_sys, iface.port, iface.bcdDevice);
    WriteFile(device / "idVendor", Hex4(iface.vendorId, false) + "\n");
    WriteFile(device / "idProduct", Hex4(iface.productId, false) + "\n");
    const std::pair<const char*, const std::string*> strings[] = {
        {"serial", &iface.serial},
        {"manufacturer", &iface.manufacturer},
        {"product", &iface.product},
    };
    for (const auto& [name, text] : strings) {
        if (!text->empty()) {
            WriteFile(device / name, *text + "\n");
        }
    }
    const fs::path interface =
        device / (iface.port + ":1." + std::to_string(iface.interfaceNumber));
    fs::create_directories(interface);
    WriteFile(interface / "bInterfaceNumber", "0" + std::to_string(iface.interfaceNumber) + "\n");
    AddHidDevice(interface, iface.node, iface.vendorId, iface.productId, iface.descriptor);
}

void FakeSysfs::AddVirtual(int node, uint16_t vendorId, uint16_t productId,
                           const std::vector<uint8_t>& descriptor) {
    const fs::path uhid = m_sys / "devices" / "virtual" / "misc" / "uhid";
    fs::create_directories(uhid);
    AddHidDevice(uhid, node, vendorId, productId, descriptor);
}

void FakeSysfs::AddHidDevice(const fs::path& parent, int node, uint16_t vendorId,
                             uint16_t productId, const std::vector<uint8_t>& descriptor) {
    // Pre-increment numbers the first folder 1, so two devices with the same IDs still get
    // distinct folders.
    const std::string hidName = HidFolderName(vendorId, productId, ++m_sequence);
    const fs::path hid = parent / hidName;
    const std::string nodeName = "hidraw" + std::to_string(node);
    const fs::path nodeFolder = hid / "hidraw" / nodeName;
    fs::create_directories(nodeFolder);
    WriteFile(hid / "uevent", "DRIVER=hid-generic\nHID_ID=0003:0000" + Hex4(vendorId, true) +
                                  ":0000" + Hex4(productId, true) +
                                  "\nHID_NAME=Test Device\nHID_UNIQ=\nMODALIAS=hid:b0003g0001\n");
    WriteFile(hid / "report_descriptor", std::string(descriptor.begin(), descriptor.end()));
    // Three levels up from hidraw/hidrawN leads back to the parent, so the link resolves to the
    // HID folder.
    fs::create_directory_symlink("../../../" + hidName, nodeFolder / "device");
    WriteFile(nodeFolder / "uevent",
              "MAJOR=243\nMINOR=" + std::to_string(node) + "\nDEVNAME=" + nodeName + "\n");
    // "../.." leads from sys/class/hidraw back to sys, and the node folder's path relative to sys
    // follows it.
    fs::create_directory_symlink(fs::path("../..") / fs::relative(nodeFolder, m_sys),
                                 ClassLink(node));
    WriteFile(NodePath(node), "");
}

void FakeSysfs::Remove(int node) {
    fs::remove(ClassLink(node));
    fs::remove(NodePath(node));
}

}  // namespace dorvel::test
