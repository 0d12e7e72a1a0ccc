#pragma once

#include <cstddef>
#include <cstdint>
#include <string>

namespace dorvel {

// Bytes that SessionParams::image must point at: the whole image buffer. The flows address it by
// chip offsets up to its last byte (the 32-bit family's largest chip fills it).
inline constexpr size_t kSessionImageSize = 262144;

// What the front end hands to one session. Filled before the session starts and only read by it
// (the image buffer excepted: two flows merge the device's option bytes into it).
struct SessionParams {
    int32_t deviceMask = 0;     // devices chosen by the operator (kept, not read by the session)
    int32_t chipRow = 0;        // row of g_targetChips
    int32_t unitNumber = 0;     // shown in the session's first log line only
    int32_t eraseStepWait = 0;  // ms, from the row's SessionTiming
    int32_t blockWait = 0;      // ms, from the row's SessionTiming
    uint8_t* image = nullptr;   // kSessionImageSize bytes
    uint16_t vid = 0;
    uint16_t pid = 0;
    const uint8_t* password = nullptr;  // 4 bytes, two digits per byte, first digit high
    int32_t codeSecurityLevel = 0;      // 0 to 3
    std::string checkDeviceCmd;         // user-mode switch report as 16 hex digits, or empty
    int32_t targetSlot = 0;  // device slot the session talks to; the first found by default
    // After the switch report, how long to look for the unit's boot loader on the same USB port
    // when it re-enumerates; 0 talks on to the slot as it was.
    int32_t followBootLoaderMs = 0;
};

}  // namespace dorvel
