#pragma once

#include <optional>
#include <string>
#include <string_view>

namespace dorvel {

// Where a Windows HID device sits, read from the text Windows keeps about the USB device above
// it. Pure text: the Windows backend asks the configuration manager, and these functions turn
// its answers into the port and instance text that discovery shows, so they are tested anywhere.

struct UsbLocation {
    // The controller and the chain of hub ports down to the device, e.g. "pci1400-2.3". Stable
    // while the device stays in its socket, whatever it re-enumerates as.
    std::string port;
    // The interface of a composite device when the path names it (a trailing USBMI(n)).
    std::optional<unsigned> interfaceNumber;
};

// The first path of a location-paths list (strings separated by NUL, as the multi-string
// property holds them) that leads through a USB root hub to a device, e.g.
// "PCIROOT(0)#PCI(1400)#USBROOT(0)#USB(2)#USB(3)" -> "pci1400-2.3". Paths of another form (the
// ACPI one that Windows lists beside it) and malformed ones are passed over.
std::optional<UsbLocation> ParseLocationPaths(std::string_view paths);

// The older, shorter property, "Port_#0003.Hub_#0002" -> "hub2-3"; for a device whose location
// paths are missing.
std::optional<std::string> ParseLocationInformation(std::string_view text);

// The interface number of a device instance ID such as "HID\VID_2E7B&PID_7300&MI_01\7&1a2b&0&0000"
// (the MI_xx of a composite device's function), when it names one.
std::optional<unsigned> InterfaceFromInstanceId(std::string_view instanceId);

// What the operator reads for one interface: the port and interface ("pci1400-2.3:1"), or the
// device's instance ID when its port is unknown (as under Wine, whose devices have no USB
// parent).
std::string HidInstanceText(std::string_view port, std::optional<unsigned> interfaceNumber,
                            std::string_view instanceId);

}  // namespace dorvel
