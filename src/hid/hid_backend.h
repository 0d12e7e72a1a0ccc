#pragma once

#include <cstddef>
#include <cstdint>
#include <string>
#include <vector>

namespace dorvel {

// One HID interface as the system enumerates it. Everything a discovery pass needs is read
// without opening the device node; opening is a separate step (Probe) because on Linux the
// sysfs attributes are readable by anyone while the node may not be.
struct HidInterfaceInfo {
    std::string path;      // what SetFeature/GetFeature open, e.g. /dev/hidraw3
    std::string instance;  // shown to the operator, e.g. the USB port path "1-2.3:1.0"
    // Where the device sits, kept when it re-enumerates: the USB device path ("1-2.3"), or the
    // HID device's physical path without its "/inputN". Empty when unknown.
    std::string port;
    uint16_t vendorId = 0;
    uint16_t productId = 0;
    uint16_t versionNumber = 0;  // bcdDevice of the USB device; 0 when there is none
    bool hasDescriptor = false;  // false: no report descriptor could be read (no capabilities)
    uint16_t featureReportByteLength = 0;  // longest feature report in bytes + 1 (report ID byte)
    uint16_t featureValueCapCount = 0;     // feature value items; 0 means report ID 0
    uint8_t firstFeatureReportId = 0;      // report ID of the first feature value item
    // The USB device's string descriptors, empty where it has none: what tells two units of one
    // product apart (the serial) and what the operator reads on the box.
    std::string serialNumber{};
    std::string manufacturer{};
    std::string product{};
};

enum class HidOpenStatus {
    kOk,
    kPermissionDenied,  // the node exists but this user may not open it for read and write
    kInUse,             // another program holds it open and shares it with nobody (Windows)
    kUnavailable,       // gone, or any other reason it cannot be opened
};

// How the waits of a link pass while it talks to a backend's devices: on the real clock, or at
// once (FastWaiter), for devices that need no time to pass.
enum class WaitClock { kReal, kFast };

// The seam between the device-slot logic and the system's HID access. Implementations: the Linux
// hidraw backend, the Windows HID backend and the simulator. Reports carry the report ID in byte 0
// and are exactly the interface's feature report length long.
class HidBackend {
public:
    virtual ~HidBackend() = default;
    virtual std::vector<HidInterfaceInfo> Enumerate() = 0;
    virtual HidOpenStatus Probe(const std::string& path) = 0;
    virtual bool SetFeature(const std::string& path, const uint8_t* report, size_t length) = 0;
    virtual bool GetFeature(const std::string& path, uint8_t* report, size_t length) = 0;
    // The errno (Windows: the GetLastError code) of the last SetFeature or GetFeature, 0 after a
    // success or where the backend has none to tell (the simulator).
    virtual int LastError() const { return 0; }
    // The device on path is about to leave and come back (a restart into its boot loader): let go
    // of anything kept open on it, so that the system can give the returning device the same
    // path. The next report on path opens it again.
    virtual void Release(const std::string& /*path*/) {}
    // The clock of a link on this backend that has no waiter installed. Real devices need the
    // protocol's waits; a simulator may let them pass at once.
    virtual WaitClock Clock() const { return WaitClock::kReal; }
};

}  // namespace dorvel
