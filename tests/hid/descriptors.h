#pragma once

#include <cstdint>
#include <vector>

// Report descriptors as devices send them, written out byte for byte.
namespace dorvel::test::descriptors {

// A boot loader: one vendor collection, 8 data bytes as a feature report, no report ID.
inline const std::vector<uint8_t> kVendor8 = {
    0x06, 0x00, 0xFF,  // Usage Page (Vendor 0xFF00)
    0x09, 0x01,        // Usage (1)
    0xA1, 0x01,        // Collection (Application)
    0x15, 0x00,        //   Logical Minimum (0)
    0x26, 0xFF, 0x00,  //   Logical Maximum (255)
    0x75, 0x08,        //   Report Size (8)
    0x95, 0x08,        //   Report Count (8)
    0x09, 0x01,        //   Usage (1)
    0xB1, 0x02,        //   Feature (Data, Variable, Absolute)
    0xC0,              // End Collection
};

// A 64-byte boot loader with input, output and feature reports, the counts written in 1-, 2- and
// 4-byte items.
inline const std::vector<uint8_t> kVendor64 = {
    0x06, 0xA0, 0xFF,              // Usage Page (Vendor 0xFFA0)
    0x09, 0x01,                    // Usage (1)
    0xA1, 0x01,                    // Collection (Application)
    0x15, 0x00,                    //   Logical Minimum (0)
    0x26, 0xFF, 0x00,              //   Logical Maximum (255)
    0x75, 0x08,                    //   Report Size (8)
    0x95, 0x40,                    //   Report Count (64)
    0x09, 0x03,                    //   Usage (3)
    0x81, 0x02,                    //   Input (Data, Variable, Absolute)
    0x96, 0x40, 0x00,              //   Report Count (64)
    0x09, 0x04,                    //   Usage (4)
    0x91, 0x02,                    //   Output (Data, Variable, Absolute)
    0x97, 0x40, 0x00, 0x00, 0x00,  //   Report Count (64)
    0x09, 0x05,                    //   Usage (5)
    0xB1, 0x02,                    //   Feature (Data, Variable, Absolute)
    0xC0,                          // End Collection
};

// The keyboard interface of a composite product: keyboard (report 1), consumer keys (report 2)
// and a vendor settings feature report (report 3) whose length happens to be 8 bytes too.
inline const std::vector<uint8_t> kKeyboardWithReportIds = {
    0x05, 0x01,        // Usage Page (Generic Desktop)
    0x09, 0x06,        // Usage (Keyboard)
    0xA1, 0x01,        // Collection (Application)
    0x85, 0x01,        //   Report ID (1)
    0x05, 0x07,        //   Usage Page (Keyboard)
    0x19, 0xE0,        //   Usage Minimum (Left Control)
    0x29, 0xE7,        //   Usage Maximum (Right GUI)
    0x15, 0x00,        //   Logical Minimum (0)
    0x25, 0x01,        //   Logical Maximum (1)
    0x75, 0x01,        //   Report Size (1)
    0x95, 0x08,        //   Report Count (8)
    0x81, 0x02,        //   Input (Data, Variable, Absolute): modifier bits
    0x95, 0x01,        //   Report Count (1)
    0x75, 0x08,        //   Report Size (8)
    0x81, 0x01,        //   Input (Constant): reserved byte
    0x95, 0x05,        //   Report Count (5)
    0x75, 0x01,        //   Report Size (1)
    0x05, 0x08,        //   Usage Page (LEDs)
    0x19, 0x01,        //   Usage Minimum (Num Lock)
    0x29, 0x05,        //   Usage Maximum (Kana)
    0x91, 0x02,        //   Output (Data, Variable, Absolute)
    0x95, 0x01,        //   Report Count (1)
    0x75, 0x03,        //   Report Size (3)
    0x91, 0x01,        //   Output (Constant): padding
    0x95, 0x06,        //   Report Count (6)
    0x75, 0x08,        //   Report Size (8)
    0x15, 0x00,        //   Logical Minimum (0)
    0x25, 0x65,        //   Logical Maximum (101)
    0x05, 0x07,        //   Usage Page (Keyboard)
    0x19, 0x00,        //   Usage Minimum (0)
    0x29, 0x65,        //   Usage Maximum (101)
    0x81, 0x00,        //   Input (Data, Array): key codes
    0xC0,              // End Collection
    0x05, 0x0C,        // Usage Page (Consumer)
    0x09, 0x01,        // Usage (Consumer Control)
    0xA1, 0x01,        // Collection (Application)
    0x85, 0x02,        //   Report ID (2)
    0x15, 0x00,        //   Logical Minimum (0)
    0x26, 0xFF, 0x03,  //   Logical Maximum (1023)
    0x19, 0x00,        //   Usage Minimum (0)
    0x2A, 0xFF, 0x03,  //   Usage Maximum (1023)
    0x75, 0x10,        //   Report Size (16)
    0x95, 0x01,        //   Report Count (1)
    0x81, 0x00,        //   Input (Data, Array)
    0xC0,              // End Collection
    0x06, 0x00, 0xFF,  // Usage Page (Vendor 0xFF00)
    0x09, 0x01,        // Usage (1)
    0xA1, 0x01,        // Collection (Application)
    0x85, 0x03,        //   Report ID (3)
    0x15, 0x00,        //   Logical Minimum (0)
    0x26, 0xFF, 0x00,  //   Logical Maximum (255)
    0x75, 0x08,        //   Report Size (8)
    0x95, 0x08,        //   Report Count (8)
    0x09, 0x01,        //   Usage (1)
    0xB1, 0x02,        //   Feature (Data, Variable, Absolute)
    0xC0,              // End Collection
};

// A standard boot keyboard: no report ID and no feature report at all.
inline const std::vector<uint8_t> kBootKeyboard = {
    0x05, 0x01, 0x09, 0x06, 0xA1, 0x01, 0x05, 0x07, 0x19, 0xE0, 0x29, 0xE7, 0x15, 0x00, 0x25, 0x01,
    0x75, 0x01, 0x95, 0x08, 0x81, 0x02, 0x95, 0x01, 0x75, 0x08, 0x81, 0x01, 0x95, 0x05, 0x75, 0x01,
    0x05, 0x08, 0x19, 0x01, 0x29, 0x05, 0x91, 0x02, 0x95, 0x01, 0x75, 0x03, 0x91, 0x01, 0x95, 0x06,
    0x75, 0x08, 0x15, 0x00, 0x25, 0x65, 0x05, 0x07, 0x19, 0x00, 0x29, 0x65, 0x81, 0x00, 0xC0,
};

// A power device with several feature reports of different sizes. Report 3 is split over two
// collections and mixes one-bit flags, padding and wider values: 3 + 5 + 32 + 8 + 8 = 56 bits,
// the longest report (7 bytes). Value items: 1 (report 1) + 1 (report 2) + 3 (report 3) +
// 3 (report 4, one per usage).
inline const std::vector<uint8_t> kPowerDeviceFeatures = {
    0x05, 0x84,                          // Usage Page (Power Device)
    0x09, 0x04,                          // Usage (UPS)
    0xA1, 0x01,                          // Collection (Application)
    0x09, 0x24,                          //   Usage (Power Summary)
    0xA1, 0x02,                          //   Collection (Logical)
    0x85, 0x01,                          //     Report ID (1)
    0x75, 0x08,                          //     Report Size (8)
    0x95, 0x01,                          //     Report Count (1)
    0x15, 0x00,                          //     Logical Minimum (0)
    0x26, 0xFF, 0x00,                    //     Logical Maximum (255)
    0x09, 0xFE,                          //     Usage (iProduct)
    0xB1, 0x02,                          //     Feature (Data, Variable, Absolute)
    0x85, 0x02,                          //     Report ID (2)
    0x75, 0x10,                          //     Report Size (16)
    0x27, 0xFF, 0xFF, 0x00, 0x00,        //     Logical Maximum (65535)
    0x09, 0x40,                          //     Usage (Config Voltage)
    0xB1, 0x02,                          //     Feature (Data, Variable, Absolute)
    0x85, 0x03,                          //     Report ID (3)
    0x75, 0x01,                          //     Report Size (1)
    0x95, 0x03,                          //     Report Count (3)
    0x25, 0x01,                          //     Logical Maximum (1)
    0x09, 0x61, 0x09, 0x62, 0x09, 0x63,  //     Usage (Good), Usage (Internal Failure), ...
    0xB1, 0x02,                          //     Feature (Data, Variable, Absolute): flags
    0x75, 0x05,                          //     Report Size (5)
    0x95, 0x01,                          //     Report Count (1)
    0xB1, 0x03,                          //     Feature (Constant): padding
    0x75, 0x20,                          //     Report Size (32)
    0x27, 0xFF, 0xFF, 0xFF, 0x7F,        //     Logical Maximum (0x7FFFFFFF)
    0x09, 0x44,                          //     Usage (Config Active Power)
    0xB1, 0x02,                          //     Feature (Data, Variable, Absolute)
    0x75, 0x08,                          //     Report Size (8)
    0x26, 0xFF, 0x00,                    //     Logical Maximum (255)
    0x09, 0x45,                          //     Usage (Delay Before Reboot)
    0xB1, 0x02,                          //     Feature (Data, Variable, Absolute)
    0x85, 0x04,                          //     Report ID (4)
    0x95, 0x03,                          //     Report Count (3)
    0x09, 0x66, 0x09, 0x67, 0x09, 0x68,  //     Usage (Remaining Capacity), ...
    0xB1, 0x02,                          //     Feature (Data, Variable, Absolute)
    0xC0,                                //   End Collection
    0x85, 0x03,                          //   Report ID (3)
    0x95, 0x01,                          //   Report Count (1)
    0x09, 0x35,                          //   Usage (Audible Alarm Control)
    0xB1, 0x02,                          //   Feature (Data, Variable, Absolute)
    0xC0,                                // End Collection
};

}  // namespace dorvel::test::descriptors
