#include "report_descriptors.h"

#include <linux/uhid.h>

#include "hid/descriptors.h"

namespace dorvel::kernel {

std::vector<uint8_t> VendorFeatureDescriptor(int payloadBytes) {
    const auto count = static_cast<uint16_t>(payloadBytes);
    return {
        0x06,
        0x00,
        0xFF,  // Usage Page (Vendor 0xFF00)
        0x09,
        0x01,  // Usage (1)
        0xA1,
        0x01,  // Collection (Application)
        0x15,
        0x00,  //   Logical Minimum (0)
        0x26,
        0xFF,
        0x00,  //   Logical Maximum (255)
        0x75,
        0x08,  //   Report Size (8)
        0x96,
        static_cast<uint8_t>(count & 0xFF),
        static_cast<uint8_t>(count >> 8),  //   Report Count (payloadBytes)
        0x09,
        0x02,  //   Usage (2)
        0xB1,
        0x02,  //   Feature (Data, Variable, Absolute)
        0xC0,  // End Collection
    };
}

const std::vector<uint8_t>& KeyboardDescriptor() {
    return test::descriptors::kKeyboardWithReportIds;
}

const std::vector<KeyboardReport>& KeyboardReports() {
    static const std::vector<KeyboardReport> reports = {
        {UHID_INPUT_REPORT, 1, 8},    // modifiers, reserved, six key codes
        {UHID_OUTPUT_REPORT, 1, 1},   // LEDs
        {UHID_INPUT_REPORT, 2, 2},    // one consumer usage
        {UHID_FEATURE_REPORT, 3, 8},  // vendor settings
    };
    return reports;
}

}  // namespace dorvel::kernel
