#include "report_descriptors.h"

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
    static const std::vector<uint8_t> descriptor = {
        0x05, 0x01,               // Usage Page (Generic Desktop)
        0x09, 0x06,               // Usage (Keyboard)
        0xA1, 0x01,               // Collection (Application)
        0x85, kKeyboardReportId,  //   Report ID (1)
        0x05, 0x07,               //   Usage Page (Keyboard)
        0x19, 0xE0,               //   Usage Minimum (Left Control)
        0x29, 0xE7,               //   Usage Maximum (Right GUI)
        0x15, 0x00,               //   Logical Minimum (0)
        0x25, 0x01,               //   Logical Maximum (1)
        0x75, 0x01,               //   Report Size (1)
        0x95, 0x08,               //   Report Count (8)
        0x81, 0x02,               //   Input (Data, Variable, Absolute): modifiers
        0x95, 0x01,               //   Report Count (1)
        0x75, 0x08,               //   Report Size (8)
        0x81, 0x01,               //   Input (Constant): reserved
        0x05, 0x08,               //   Usage Page (LEDs)
        0x19, 0x01,               //   Usage Minimum (Num Lock)
        0x29, 0x05,               //   Usage Maximum (Kana)
        0x95, 0x05,               //   Report Count (5)
        0x75, 0x01,               //   Report Size (1)
        0x91, 0x02,               //   Output (Data, Variable, Absolute): LEDs
        0x95, 0x01,               //   Report Count (1)
        0x75, 0x03,               //   Report Size (3)
        0x91, 0x01,               //   Output (Constant): padding
        0x05, 0x07,               //   Usage Page (Keyboard)
        0x19, 0x00,               //   Usage Minimum (0)
        0x2A, 0xFF,
        0x00,        //   Usage Maximum (255)
        0x15, 0x00,  //   Logical Minimum (0)
        0x26, 0xFF,
        0x00,                             //   Logical Maximum (255)
        0x95, 0x06,                       //   Report Count (6)
        0x75, 0x08,                       //   Report Size (8)
        0x81, 0x00,                       //   Input (Data, Array): key codes
        0x85, kKeyboardSettingsReportId,  //   Report ID (2)
        0x06, 0x00,
        0xFF,                          //   Usage Page (Vendor 0xFF00)
        0x09, 0x03,                    //   Usage (3)
        0x95, kKeyboardSettingsBytes,  //   Report Count (8)
        0x75, 0x08,                    //   Report Size (8)
        0xB1, 0x02,                    //   Feature (Data, Variable, Absolute): settings
        0xC0,                          // End Collection
    };
    return descriptor;
}

}  // namespace dorvel::kernel
