// The switch report that asks a product's user-mode firmware to restart into its boot loader.

#include <algorithm>
#include <cstddef>
#include <string>

#include "hid/hex_digit.h"
#include "hid/hid_link.h"
#include "isp/chip_table.h"
#include "isp/isp_command.h"
#include "isp/isp_command_packet.h"

namespace dorvel {
namespace {

constexpr uint8_t kDefaultSwitchReport[packet::kShortSize] = {0xAA, 0x55, 0xA5, 0x5A,
                                                              0xFF, 0x00, 0x33, 0xCC};
constexpr uint8_t kTouchPanelLastByte = 0x81;
constexpr size_t kCommandTextLength = 2 * packet::kShortSize;
constexpr int kSwitchWait = 10;

// A configured command replaces the whole report only when it is exactly 16 hexadecimal digits.
// Anything else, including a text with a pair that is not two hex digits, keeps the default: a
// half-read command could make the product's firmware do something other than restart.
bool ParseCommandText(const std::string& text, uint8_t report[packet::kShortSize]) {
    if (text.size() != kCommandTextLength) {
        return false;
    }
    uint8_t parsed[packet::kShortSize] = {};
    for (size_t i = 0; i < kCommandTextLength; i += 2) {
        const int high = HexDigitValue(text[i]);
        const int low = HexDigitValue(text[i + 1]);
        if (high < 0 || low < 0) {
            return false;
        }
        parsed[i / 2] = static_cast<uint8_t>(high * 16 + low);
    }
    std::copy(parsed, parsed + packet::kShortSize, report);
    return true;
}

}  // namespace

// The product is reached through the slot that the caller's device search has already filled.
bool ReturnBootMode(HidLink& link, int chipIndex, const std::string& commandText, int slot) {
    uint8_t report[packet::kShortSize];
    std::copy(kDefaultSwitchReport, kDefaultSwitchReport + packet::kShortSize, report);
    if (chipIndex == kRowKR8M734) {
        report[packet::kShortSize - 1] = kTouchPanelLastByte;
    }
    ParseCommandText(commandText, report);
    if (!packet::Send(link, report, packet::kShortSize, slot)) {
        return false;
    }
    // The product may restart on a fresh enumeration; a node we kept open would keep its
    // boot loader from coming back on the same one.
    link.ReleaseDevice(slot);
    link.PreciseDelay(kSwitchWait);
    return true;
}

}  // namespace dorvel
