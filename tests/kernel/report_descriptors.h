#pragma once

#include <cstdint>
#include <vector>

// The report descriptors the uhid device server gives its devices: what the boot loaders and the
// products send over USB, so that the kernel parses them and the backend reads them back from
// sysfs exactly as it does for hardware.
namespace dorvel::kernel {

// A boot loader or a product's vendor interface: one vendor collection whose only report is a
// feature report of `payloadBytes` data bytes without a report ID.
std::vector<uint8_t> VendorFeatureDescriptor(int payloadBytes);

// The keyboard interface of a composite product: keyboard input and LED output (report 1) and a
// vendor settings feature report (report 2) of 8 bytes, the same length as the vendor interface's
// report, so that only the report ID tells the two apart.
const std::vector<uint8_t>& KeyboardDescriptor();

inline constexpr uint8_t kKeyboardReportId = 1;
inline constexpr uint8_t kKeyboardSettingsReportId = 2;
inline constexpr int kKeyboardInputBytes = 8;     // modifiers, reserved, six key codes
inline constexpr int kKeyboardSettingsBytes = 8;  // report 2's data bytes

}  // namespace dorvel::kernel
