#include "hid/win32_hid_backend.h"

// windows.h comes before the headers that build on it, and hidusage.h before hidpi.h; mingw's
// HID headers declare hid.dll's functions without C linkage.
// clang-format off
#include <windows.h>
#include <cfgmgr32.h>
#include <setupapi.h>
extern "C" {
#include <hidusage.h>
#include <hidpi.h>
#include <hidsdi.h>
}
// clang-format on

#include <algorithm>
#include <optional>
#include <string_view>
#include <utility>

#include "hid/hid_location.h"
#include "platform/win32/text16.h"

namespace dorvel {

struct Win32HidBackend::Handle {
    explicit Handle(HANDLE h) : value(h) {}
    ~Handle() { ::CloseHandle(value); }
    Handle(const Handle&) = delete;
    Handle& operator=(const Handle&) = delete;
    HANDLE value;
};

namespace {

// How far up from a HID device its USB device may sit: the device, or the composite function
// between them.
constexpr int kUsbParentDepth = 3;

// A handle owned by one scope: enumeration's and Probe's opens.
class ScopedHandle {
public:
    explicit ScopedHandle(HANDLE h) : m_handle(h) {}
    ~ScopedHandle() {
        if (IsOpen()) {
            ::CloseHandle(m_handle);
        }
    }
    ScopedHandle(const ScopedHandle&) = delete;
    ScopedHandle& operator=(const ScopedHandle&) = delete;
    bool IsOpen() const { return m_handle != INVALID_HANDLE_VALUE; }
    HANDLE Get() const { return m_handle; }

private:
    HANDLE m_handle;
};

HANDLE OpenPath(const std::wstring& path, DWORD access) {
    return ::CreateFileW(path.c_str(), access, FILE_SHARE_READ | FILE_SHARE_WRITE, nullptr,
                         OPEN_EXISTING, 0, nullptr);
}

// A registry property of a device node as UTF-8; a multi-string keeps its NUL separators.
std::string NodeProperty(DEVINST node, ULONG property) {
    ULONG bytes = 0;
    ULONG type = 0;
    if (::CM_Get_DevNode_Registry_PropertyW(node, property, &type, nullptr, &bytes, 0) !=
            CR_BUFFER_SMALL ||
        bytes == 0) {
        return {};
    }
    std::wstring value(bytes / sizeof(wchar_t) + 1, L'\0');
    if (::CM_Get_DevNode_Registry_PropertyW(node, property, &type, value.data(), &bytes, 0) !=
        CR_SUCCESS) {
        return {};
    }
    value.resize(bytes / sizeof(wchar_t));
    while (!value.empty() && value.back() == L'\0') {
        value.pop_back();
    }
    return Narrow(value);
}

std::string NodeId(DEVINST node) {
    wchar_t id[MAX_DEVICE_ID_LEN + 1] = {};
    if (::CM_Get_Device_IDW(node, id, MAX_DEVICE_ID_LEN, 0) != CR_SUCCESS) {
        return {};
    }
    return Narrow(id);
}

// The port of the USB device above a HID device, and the interface when its path names one.
// Location paths, which name the controller, are asked of every USB node above before the older
// hub-and-port text is; a composite function may have either, its device has both. Nothing
// where the device has no USB parent.
UsbLocation UsbParentLocation(DEVINST hidNode) {
    std::vector<std::pair<DEVINST, std::string>> usbNodes;
    DEVINST node = hidNode;
    for (int depth = 0; depth < kUsbParentDepth; ++depth) {
        DEVINST parent = 0;
        if (::CM_Get_Parent(&parent, node, 0) != CR_SUCCESS || parent == 0) {
            break;
        }
        node = parent;
        std::string id = NodeId(node);
        if (id.size() >= 4 && (id.compare(0, 4, "USB\\") == 0 || id.compare(0, 4, "usb\\") == 0)) {
            usbNodes.emplace_back(node, std::move(id));
        }
    }
    for (const auto& [usbNode, id] : usbNodes) {
        if (auto location = ParseLocationPaths(NodeProperty(usbNode, CM_DRP_LOCATION_PATHS))) {
            return std::move(*location);
        }
    }
    for (const auto& [usbNode, id] : usbNodes) {
        if (auto port =
                ParseLocationInformation(NodeProperty(usbNode, CM_DRP_LOCATION_INFORMATION))) {
            return {std::move(*port), InterfaceFromInstanceId(id)};
        }
    }
    return {};
}

// One of the device's string descriptors through HidD_Get...String; empty when it has none.
std::string DeviceString(HANDLE handle, decltype(&::HidD_GetSerialNumberString) get) {
    // The most a USB string descriptor holds: 126 UTF-16 units, and the terminating zero.
    wchar_t text[127] = {};
    if (!get(handle, text, sizeof text - sizeof text[0])) {
        return {};
    }
    return Narrow(text);
}

// Attributes, string descriptors and feature capabilities, read through a handle opened with no
// access.
bool ReadCapabilities(HANDLE handle, HidInterfaceInfo& info) {
    HIDD_ATTRIBUTES attributes{};
    attributes.Size = sizeof attributes;
    if (!::HidD_GetAttributes(handle, &attributes)) {
        return false;
    }
    info.vendorId = attributes.VendorID;
    info.productId = attributes.ProductID;
    info.versionNumber = attributes.VersionNumber;
    info.serialNumber = DeviceString(handle, &::HidD_GetSerialNumberString);
    info.manufacturer = DeviceString(handle, &::HidD_GetManufacturerString);
    info.product = DeviceString(handle, &::HidD_GetProductString);
    PHIDP_PREPARSED_DATA preparsed = nullptr;
    if (!::HidD_GetPreparsedData(handle, &preparsed)) {
        return true;  // listed, without capabilities: discovery passes it over
    }
    HIDP_CAPS caps{};
    if (::HidP_GetCaps(preparsed, &caps) == HIDP_STATUS_SUCCESS) {
        info.hasDescriptor = true;
        info.featureReportByteLength = caps.FeatureReportByteLength;
        info.featureValueCapCount = caps.NumberFeatureValueCaps;
        if (caps.NumberFeatureValueCaps > 0) {
            std::vector<HIDP_VALUE_CAPS> values(caps.NumberFeatureValueCaps);
            USHORT count = caps.NumberFeatureValueCaps;
            if (::HidP_GetValueCaps(HidP_Feature, values.data(), &count, preparsed) ==
                    HIDP_STATUS_SUCCESS &&
                count > 0) {
                info.firstFeatureReportId = values[0].ReportID;
            }
        }
    }
    ::HidD_FreePreparsedData(preparsed);
    return true;
}

std::optional<HidInterfaceInfo> ReadInterface(HDEVINFO set,
                                              SP_DEVICE_INTERFACE_DATA& interfaceData) {
    DWORD needed = 0;
    ::SetupDiGetDeviceInterfaceDetailW(set, &interfaceData, nullptr, 0, &needed, nullptr);
    if (needed < sizeof(SP_DEVICE_INTERFACE_DETAIL_DATA_W)) {
        return std::nullopt;
    }
    // DWORD-aligned, as the structure needs.
    std::vector<DWORD> storage((needed + sizeof(DWORD) - 1) / sizeof(DWORD));
    auto* detail = reinterpret_cast<SP_DEVICE_INTERFACE_DETAIL_DATA_W*>(storage.data());
    detail->cbSize = sizeof(SP_DEVICE_INTERFACE_DETAIL_DATA_W);
    SP_DEVINFO_DATA device{};
    device.cbSize = sizeof device;
    if (!::SetupDiGetDeviceInterfaceDetailW(set, &interfaceData, detail, needed, nullptr,
                                            &device)) {
        return std::nullopt;
    }
    const std::wstring widePath = detail->DevicePath;
    HidInterfaceInfo info;
    info.path = Narrow(widePath);
    // No access: only the attributes and capabilities, which Windows gives even while another
    // program holds the device for itself.
    const ScopedHandle handle(OpenPath(widePath, 0));
    if (info.path.empty() || !handle.IsOpen() || !ReadCapabilities(handle.Get(), info)) {
        return std::nullopt;
    }
    wchar_t instanceId[MAX_DEVICE_ID_LEN + 1] = {};
    std::string id;
    if (::SetupDiGetDeviceInstanceIdW(set, &device, instanceId, MAX_DEVICE_ID_LEN, nullptr)) {
        id = Narrow(instanceId);
    }
    UsbLocation location = UsbParentLocation(device.DevInst);
    if (!location.interfaceNumber) {
        location.interfaceNumber = InterfaceFromInstanceId(id);
    }
    info.port = location.port;
    info.instance = HidInstanceText(location.port, location.interfaceNumber, id);
    return info;
}

// The errors of a report whose device has left; another error is the device's or the driver's
// answer to this report.
bool DeviceGone(DWORD error) {
    switch (error) {
        case ERROR_DEVICE_NOT_CONNECTED:
        case ERROR_DEV_NOT_EXIST:
        case ERROR_FILE_NOT_FOUND:
        case ERROR_INVALID_HANDLE:
        case ERROR_DEVICE_REMOVED:
            return true;
        default:
            return false;
    }
}

bool ValidLength(const uint8_t* report, size_t length) {
    return report != nullptr && length > 0 && length <= MAXDWORD;
}

}  // namespace

Win32HidBackend::Win32HidBackend() = default;

Win32HidBackend::~Win32HidBackend() = default;

std::vector<HidInterfaceInfo> Win32HidBackend::Enumerate() {
    GUID hidGuid{};
    ::HidD_GetHidGuid(&hidGuid);
    const HDEVINFO set =
        ::SetupDiGetClassDevsW(&hidGuid, nullptr, nullptr, DIGCF_PRESENT | DIGCF_DEVICEINTERFACE);
    std::vector<HidInterfaceInfo> result;
    if (set == INVALID_HANDLE_VALUE) {
        std::lock_guard lock(m_mutex);
        m_kept.clear();
        return result;
    }
    std::vector<std::string> listed;
    SP_DEVICE_INTERFACE_DATA interfaceData{};
    interfaceData.cbSize = sizeof interfaceData;
    for (DWORD index = 0;
         ::SetupDiEnumDeviceInterfaces(set, nullptr, &hidGuid, index, &interfaceData); ++index) {
        if (auto info = ReadInterface(set, interfaceData)) {
            listed.push_back(info->path);
            result.push_back(std::move(*info));
        }
    }
    ::SetupDiDestroyDeviceInfoList(set);
    std::lock_guard lock(m_mutex);
    std::erase_if(m_kept, [&](const auto& entry) {
        return std::find(listed.begin(), listed.end(), entry.first) == listed.end();
    });
    return result;
}

HidOpenStatus Win32HidBackend::Probe(const std::string& path) {
    const std::wstring widePath = Widen(path);
    if (widePath.empty()) {
        return HidOpenStatus::kUnavailable;
    }
    const ScopedHandle handle(OpenPath(widePath, GENERIC_READ | GENERIC_WRITE));
    if (handle.IsOpen()) {
        return HidOpenStatus::kOk;
    }
    switch (::GetLastError()) {
        case ERROR_ACCESS_DENIED:
            return HidOpenStatus::kPermissionDenied;
        case ERROR_SHARING_VIOLATION:
            return HidOpenStatus::kInUse;
        default:
            return HidOpenStatus::kUnavailable;
    }
}

void Win32HidBackend::Release(const std::string& path) {
    std::lock_guard lock(m_mutex);
    m_kept.erase(path);
}

size_t Win32HidBackend::KeptHandleCount() const {
    std::lock_guard lock(m_mutex);
    return m_kept.size();
}

Win32HidBackend::Acquired Win32HidBackend::Acquire(const std::string& path) {
    {
        std::lock_guard lock(m_mutex);
        const auto it = m_kept.find(path);
        if (it != m_kept.end()) {
            return {it->second, 0, false};
        }
    }
    // Opened without the lock: a slow open must not hold up a discovery on another thread.
    const std::wstring widePath = Widen(path);
    if (widePath.empty()) {
        return {nullptr, ERROR_INVALID_NAME, true};
    }
    const HANDLE opened = OpenPath(widePath, GENERIC_READ | GENERIC_WRITE);
    if (opened == INVALID_HANDLE_VALUE) {
        return {nullptr, ::GetLastError(), true};
    }
    auto handle = std::make_shared<const Handle>(opened);
    std::lock_guard lock(m_mutex);
    m_kept[path] = handle;
    return {std::move(handle), 0, true};
}

void Win32HidBackend::Drop(const std::string& path, const HandlePtr& handle) {
    std::lock_guard lock(m_mutex);
    const auto it = m_kept.find(path);
    if (it != m_kept.end() && it->second == handle) {
        m_kept.erase(it);
    }
}

template <typename Transfer>
bool Win32HidBackend::Run(const std::string& path, Transfer&& transfer) {
    Acquired acquired = Acquire(path);
    for (bool retried = false;; retried = true) {
        if (!acquired.handle) {
            m_lastError = static_cast<int>(acquired.error);
            return false;
        }
        if (transfer(acquired.handle->value)) {
            m_lastError = 0;
            return true;
        }
        const DWORD error = ::GetLastError();
        m_lastError = static_cast<int>(error);
        // A handle that failed once is not trusted with the next report.
        Drop(path, acquired.handle);
        if (acquired.fresh || retried || !DeviceGone(error)) {
            return false;
        }
        // The unit may have come back under the same path (the same instance on the same port).
        // When it has not, the report fails with the reason the path will not open.
        acquired = Acquire(path);
    }
}

bool Win32HidBackend::SetFeature(const std::string& path, const uint8_t* report, size_t length) {
    if (!ValidLength(report, length)) {
        m_lastError = ERROR_INVALID_PARAMETER;
        return false;
    }
    // hid.dll takes a writable buffer even for a set.
    std::vector<uint8_t> buffer(report, report + length);
    return Run(path, [&](HANDLE handle) {
        return ::HidD_SetFeature(handle, buffer.data(), static_cast<ULONG>(buffer.size())) != FALSE;
    });
}

bool Win32HidBackend::GetFeature(const std::string& path, uint8_t* report, size_t length) {
    if (!ValidLength(report, length)) {
        m_lastError = ERROR_INVALID_PARAMETER;
        return false;
    }
    std::vector<uint8_t> buffer(length, 0);
    const bool ok = Run(path, [&](HANDLE handle) {
        std::fill(buffer.begin(), buffer.end(), uint8_t{0});
        buffer[0] = report[0];  // the report ID to ask for
        return ::HidD_GetFeature(handle, buffer.data(), static_cast<ULONG>(buffer.size())) != FALSE;
    });
    if (!ok) {
        return false;  // the caller's buffer stays as it was
    }
    std::copy(buffer.begin(), buffer.end(), report);
    return true;
}

}  // namespace dorvel
