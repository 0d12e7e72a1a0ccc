#include "hid/hidraw_backend.h"

#include <fcntl.h>
#include <linux/hidraw.h>
#include <sys/ioctl.h>
#include <unistd.h>

#include <algorithm>
#include <cerrno>
#include <charconv>
#include <cstring>
#include <filesystem>
#include <fstream>
#include <iterator>
#include <optional>
#include <string_view>
#include <system_error>

#include "hid/report_descriptor.h"
#include "platform/unique_fd.h"

namespace dorvel {
namespace {

namespace fs = std::filesystem;

constexpr std::string_view kNodePrefix = "hidraw";
constexpr std::string_view kHidIdKey = "HID_ID=";
constexpr size_t kMaxAttributeBytes = 64 * 1024;  // sysfs gives at most a page per attribute
constexpr size_t kMaxIoctlLength = (1u << _IOC_SIZEBITS) - 1;

struct Node {
    unsigned long long number = 0;
    std::string name;
};

std::optional<unsigned long long> NodeNumber(std::string_view name) {
    if (!name.starts_with(kNodePrefix) || name.size() == kNodePrefix.size()) {
        return std::nullopt;
    }
    const std::string_view digits = name.substr(kNodePrefix.size());
    unsigned long long number = 0;
    const auto [end, error] = std::from_chars(digits.data(), digits.data() + digits.size(), number);
    if (error != std::errc{} || end != digits.data() + digits.size()) {
        return std::nullopt;
    }
    return number;
}

std::vector<Node> ListNodes(const fs::path& classDir) {
    std::vector<Node> nodes;
    std::error_code error;
    for (fs::directory_iterator it(classDir, error), end; !error && it != end;
         it.increment(error)) {
        std::string name = it->path().filename().string();
        if (const auto number = NodeNumber(name)) {
            nodes.push_back({*number, std::move(name)});
        }
    }
    std::sort(nodes.begin(), nodes.end(),
              [](const Node& a, const Node& b) { return a.number < b.number; });
    return nodes;
}

std::optional<std::string> ReadAttribute(const fs::path& file) {
    std::ifstream in(file, std::ios::binary);
    if (!in) {
        return std::nullopt;
    }
    std::string content;
    char chunk[4096];
    while (content.size() < kMaxAttributeBytes && in.read(chunk, sizeof chunk).gcount() > 0) {
        content.append(chunk, static_cast<size_t>(in.gcount()));
    }
    if (in.bad()) {
        return std::nullopt;
    }
    return content;
}

// A whole hexadecimal field that fits 16 bits (leading zeros allowed, as in HID_ID).
std::optional<uint16_t> ParseHex16(std::string_view text) {
    unsigned long value = 0;
    const auto [end, error] = std::from_chars(text.data(), text.data() + text.size(), value, 16);
    if (text.empty() || error != std::errc{} || end != text.data() + text.size() ||
        value > 0xFFFF) {
        return std::nullopt;
    }
    return static_cast<uint16_t>(value);
}

std::string_view TrimLineEnd(std::string_view text) {
    while (!text.empty() && (text.back() == '\n' || text.back() == '\r' || text.back() == ' ')) {
        text.remove_suffix(1);
    }
    return text;
}

// HID_ID=<bus>:<vendor>:<product>, each in hexadecimal (0003:00002E7B:00007300).
bool ParseHidId(std::string_view uevent, uint16_t& vendorId, uint16_t& productId) {
    size_t lineStart = 0;
    while (lineStart < uevent.size()) {
        size_t lineEnd = uevent.find('\n', lineStart);
        if (lineEnd == std::string_view::npos) {
            lineEnd = uevent.size();
        }
        std::string_view line = TrimLineEnd(uevent.substr(lineStart, lineEnd - lineStart));
        lineStart = lineEnd + 1;
        if (!line.starts_with(kHidIdKey)) {
            continue;
        }
        line.remove_prefix(kHidIdKey.size());
        const size_t first = line.find(':');
        const size_t second = first == std::string_view::npos ? first : line.find(':', first + 1);
        if (second == std::string_view::npos) {
            return false;
        }
        const auto vendor = ParseHex16(line.substr(first + 1, second - first - 1));
        const auto product = ParseHex16(line.substr(second + 1));
        if (!vendor || !product) {
            return false;
        }
        vendorId = *vendor;
        productId = *product;
        return true;
    }
    return false;
}

// The HID device's physical path (HID_PHYS) without the "/inputN" that names its interface, so
// that the interfaces of one device, before and after it re-enumerates, share it.
std::string PhysPort(std::string_view uevent) {
    constexpr std::string_view kKey = "HID_PHYS=";
    size_t at = uevent.find(kKey);
    while (at != std::string_view::npos && at != 0 && uevent[at - 1] != '\n') {
        at = uevent.find(kKey, at + 1);
    }
    if (at == std::string_view::npos) {
        return {};
    }
    std::string_view phys = uevent.substr(at + kKey.size());
    phys = TrimLineEnd(phys.substr(0, phys.find('\n')));
    const size_t input = phys.rfind("/input");
    if (input != std::string_view::npos &&
        phys.find_first_not_of("0123456789", input + 6) == std::string_view::npos) {
        phys = phys.substr(0, input);
    }
    return std::string(phys);
}

// A string descriptor as sysfs gives it, without its line end; empty when the device has none.
std::string UsbString(const fs::path& attribute) {
    const auto text = ReadAttribute(attribute);
    return text ? std::string(TrimLineEnd(*text)) : std::string();
}

// Looks for the USB device above the HID device: its bcdDevice is the version, its string
// descriptors name it, and the folder
// just below it (the USB interface, such as 1-2.3:1.0) names the port and interface. A device
// with no USB parent (uhid, I2C) has version 0 and is named by its own HID folder.
void ReadUsbParent(const fs::path& hidDir, const fs::path& sysfsRoot, HidInterfaceInfo& info) {
    info.instance = hidDir.filename().string();
    fs::path child = hidDir;
    for (fs::path dir = hidDir.parent_path(); dir != sysfsRoot && dir != child;
         child = dir, dir = dir.parent_path()) {
        const auto bcdDevice = ReadAttribute(dir / "bcdDevice");
        if (!bcdDevice) {
            continue;
        }
        info.versionNumber = ParseHex16(TrimLineEnd(*bcdDevice)).value_or(0);
        info.port = dir.filename().string();
        info.serialNumber = UsbString(dir / "serial");
        info.manufacturer = UsbString(dir / "manufacturer");
        info.product = UsbString(dir / "product");
        if (child != hidDir) {
            info.instance = child.filename().string();
        }
        return;
    }
}

std::optional<HidInterfaceInfo> ReadInterface(const fs::path& classEntry,
                                              const fs::path& sysfsRoot) {
    std::error_code error;
    const fs::path hidDir = fs::canonical(classEntry / "device", error);
    if (error) {
        return std::nullopt;
    }
    HidInterfaceInfo info;
    const auto uevent = ReadAttribute(hidDir / "uevent");
    if (!uevent || !ParseHidId(*uevent, info.vendorId, info.productId)) {
        return std::nullopt;
    }
    if (const auto descriptor = ReadAttribute(hidDir / "report_descriptor")) {
        const auto* bytes = reinterpret_cast<const uint8_t*>(descriptor->data());
        const ReportDescriptorCaps caps = ParseReportDescriptor({bytes, descriptor->size()});
        info.hasDescriptor = caps.hasDescriptor;
        info.featureReportByteLength = caps.featureReportByteLength;
        info.featureValueCapCount = caps.featureValueCapCount;
        info.firstFeatureReportId = caps.firstFeatureReportId;
    }
    info.port = PhysPort(*uevent);
    ReadUsbParent(hidDir, sysfsRoot, info);
    return info;
}

// The node opened for one check and closed with the scope; the reason when it did not open.
struct OpenNode {
    explicit OpenNode(const std::string& path)
        : fd(::open(path.c_str(), O_RDWR | O_CLOEXEC)), error(fd.IsOpen() ? 0 : errno) {}

    UniqueFd fd;
    int error;
};

bool ValidLength(const uint8_t* report, size_t length) {
    return report != nullptr && length > 0 && length <= kMaxIoctlLength;
}

}  // namespace

HidrawBackend::HidrawBackend(std::string sysfsRoot, std::string devRoot)
    : m_sysfsRoot(std::move(sysfsRoot)), m_devRoot(std::move(devRoot)) {}

std::vector<HidInterfaceInfo> HidrawBackend::Enumerate() {
    std::error_code error;
    fs::path root = fs::canonical(m_sysfsRoot, error);
    if (error) {
        m_kept.Clear();
        return {};
    }
    std::vector<HidInterfaceInfo> result;
    std::vector<std::string> listed;
    for (const Node& node : ListNodes(root / "class" / "hidraw")) {
        listed.push_back((fs::path(m_devRoot) / node.name).string());
        if (auto info = ReadInterface(root / "class" / "hidraw" / node.name, root)) {
            info->path = listed.back();
            result.push_back(std::move(*info));
        }
    }
    m_kept.Retain(listed);
    return result;
}

HidOpenStatus HidrawBackend::Probe(const std::string& path) {
    const OpenNode node(path);
    if (node.fd.IsOpen()) {
        return HidOpenStatus::kOk;
    }
    const int error = node.error;
    return error == EACCES || error == EPERM ? HidOpenStatus::kPermissionDenied
                                             : HidOpenStatus::kUnavailable;
}

// The kernel answers both ioctls with the number of bytes it moved, or -1. A set succeeds when
// the call does not fail: the driver has taken the report. A get succeeds likewise, but a device
// may answer shorter than the report; the rest then reads as zeros, never as bytes of an
// earlier report. The caller's buffer changes only on success.
int HidrawBackend::Transfer(const std::string& path, const std::function<int(int fd)>& ioctl) {
    KeptNodes::Acquired node = m_kept.Acquire(path);
    for (bool retried = false;; retried = true) {
        if (!node.node) {
            m_lastError = node.error;
            return -1;
        }
        const int result = ioctl(node.node->fd.get());
        const int error = result < 0 ? errno : 0;
        m_lastError = error;
        // ENODEV: the device had left before this report. Another failure on a path that no
        // longer names the node: the report went to a device that has gone since.
        const bool gone = error == ENODEV;
        if (error == 0 || (!gone && KeptNodes::Names(path, *node.node))) {
            return result;
        }
        m_kept.Drop(path, node.node);
        if (node.fresh || retried) {
            return -1;
        }
        // The path may already name the node of the unit that came back. When it does not open,
        // a device found gone fails with the open's reason, as a report that opened the node
        // itself would; one that failed on its own keeps its reason.
        node = m_kept.Acquire(path);
        if (!node.node && !gone) {
            return -1;
        }
    }
}

bool HidrawBackend::SetFeature(const std::string& path, const uint8_t* report, size_t length) {
    if (!ValidLength(report, length)) {
        m_lastError = EINVAL;
        return false;
    }
    // The kernel only reads the buffer of a set.
    return Transfer(path, [&](int fd) {
               return ::ioctl(fd, HIDIOCSFEATURE(length), const_cast<uint8_t*>(report));
           }) >= 0;
}

bool HidrawBackend::GetFeature(const std::string& path, uint8_t* report, size_t length) {
    if (!ValidLength(report, length)) {
        m_lastError = EINVAL;
        return false;
    }
    std::vector<uint8_t> buffer(length, 0);
    const int received = Transfer(path, [&](int fd) {
        std::fill(buffer.begin(), buffer.end(), uint8_t{0});
        buffer[0] = report[0];  // the report ID to ask for
        return ::ioctl(fd, HIDIOCGFEATURE(length), buffer.data());
    });
    if (received < 0) {
        return false;
    }
    // The report ID byte stays what was asked for even when nothing came back.
    const size_t valid = std::clamp<size_t>(static_cast<size_t>(received), 1, length);
    std::fill(buffer.begin() + static_cast<std::ptrdiff_t>(valid), buffer.end(), uint8_t{0});
    std::copy(buffer.begin(), buffer.end(), report);
    return true;
}

}  // namespace dorvel
