#pragma once

#include <array>
#include <cstdint>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "hid/hid_backend.h"

namespace dorvel::sim {

// Where a fault strikes. A command is matched on its code (byte 0) and, when given, its part
// (byte 3), counting only the requests that match: occurrence 1 is the first such request,
// 0 means every one. The other targets count reports on the transport from 1.
enum class FaultTargetKind {
    kCommand,  // "0x06", "0x09.1", "0x06@2", "0x2A@*"
    kSwitch,   // "switch": the user-mode switch report
    kWrite,    // "write@N": the Nth report set, of any kind
    kRead,     // "read@N": the Nth report got, of any kind
    kBlock,    // "block@N": the Nth raw data report (a program block)
    kRawRead,  // "raw@N": the Nth report got right after a raw data report
};

struct FaultTarget {
    FaultTargetKind kind = FaultTargetKind::kCommand;
    uint8_t code = 0;
    int part = -1;       // -1: any part
    int occurrence = 1;  // commands: 0 = every matching request; others: N >= 1
};

enum class FaultKind {
    kFailSend,     // "fail-send": the report set is refused by the transport
    kFailRead,     // "fail-read": the next report got after it is refused by the transport
    kBadHeader,    // "bad-header": the command's answer carries a wrong byte 3
    kRefuse,       // "refuse": the chip refuses the command (refusal status, no effect)
    kBusyForever,  // "busy-forever": every answer to the command is ISP_BUSY, no effect
    kUnplug,       // "unplug": the device leaves the bus at that report, for good
};

struct SimFault {
    FaultKind kind = FaultKind::kFailSend;
    FaultTarget target;
};

// How a product that starts in user mode becomes its boot loader on the switch report.
enum class SwitchStyle {
    kNone,      // no product: the boot loader is attached from the start
    kInPlace,   // same interface, path and IDs; the firmware starts answering ISP commands
    kReattach,  // leaves the bus and returns at once under the boot loader's IDs, same node
    kRenumber,  // as kReattach, but the boot loader gets a new node (the old path goes stale)
};

enum class InitialFlash { kUsed, kBlank };

// "unit=N:key=value": one setting for the Nth unit of the bench alone (N from 1, as the units'
// instances count). Kept as text and applied over the bench's settings when that unit is built.
struct UnitSetting {
    int unit = 1;
    std::string key;
    std::string value;
};

// The simulated bench as chosen by --simulate=SETTINGS. Everything left unset follows the image, so
// that empty SETTINGS program every chip successfully.
struct SimSettings {
    std::optional<std::array<uint8_t, 4>> version;   // "version": firmware version bytes 0..3
    std::optional<uint8_t> variant;                  // "variant": version byte 3 (32-bit: byte 2)
    std::optional<uint16_t> securityWord;            // "security": 32-bit security word
    std::optional<std::array<uint8_t, 2>> extra;     // "extra": extra version word bytes 0, 1
    std::optional<std::vector<uint8_t>> options;     // "options": code option bytes, from byte 0
    std::optional<uint8_t> xtal;                     // "xtal": X'tal bits of option byte 6
    bool locked = false;                             // "locked": code security bits enabled
    std::optional<std::vector<uint8_t>> ownBytes;    // "own": bytes before the first sent word
    std::optional<std::array<uint8_t, 4>> password;  // "password": 8 digits the chip accepts
    uint32_t checkData = 0;                          // "checkdata": the Check Data value
    int busyPolls = 0;                               // "busy": ISP_BUSY answers per status poll
    int ackBusy = 0;                                 // "ack-busy": reads before a block's 0xFA
    InitialFlash flash = InitialFlash::kUsed;        // "flash": used (old firmware) or blank
    SwitchStyle userMode = SwitchStyle::kNone;       // "user-mode"
    uint16_t productVid = 0x2E7B;                    // "product": VID:PID in user mode
    uint16_t productPid = 0x9423;
    uint16_t productVersion = 0x0100;                     // "product-version": bcdDevice and REV
    std::optional<std::array<uint8_t, 8>> switchCommand;  // "switch-cmd": what the product expects
    int devices = 1;                                      // "devices": identical units attached
    // "access": denied -> no permission to open; in-use -> another program holds it (Windows)
    HidOpenStatus access = HidOpenStatus::kOk;
    int latencyMs = 0;  // "latency": how long each report set or got takes
    // "attach-after": milliseconds on the real clock before the first unit is plugged in, and
    // "attach-every": between one unit and the next, as an operator plugs them one by one.
    int attachAfterMs = 0;
    int attachEveryMs = 0;
    // "chip": the chip name of the units, when it is not the one the command was given (a unit
    // waiting in another chip's boot loader).
    std::optional<int> chipRow;
    // "usb-serial", "usb-manufacturer", "usb-product": the unit's USB string descriptors, none
    // by default.
    std::string usbSerial{};
    std::string usbManufacturer{};
    std::string usbProduct{};
    bool fastClock = false;        // "clock": real or fast (every wait of the bench passes at once)
    std::vector<SimFault> faults;  // every fault key adds one
    std::vector<UnitSetting> unitSettings;  // "unit": in the order given
};

struct SimSettingsResult {
    SimSettings settings;
    std::string error;  // empty on success; otherwise names the offending setting
    bool Ok() const { return error.empty(); }
};

// Comma-separated key=value settings; blanks around items are ignored, a repeated key overrides
// (fault keys add up). An unknown key or a bad value gives an error naming it, and so does a unit
// setting for a unit beyond `devices`.
SimSettingsResult ParseSimSettings(std::string_view text);

// The settings unit `index` (from 0) is built with: the bench's, with that unit's own settings
// applied over them in order (its faults add to the bench's, which hit every unit).
SimSettings SettingsForUnit(const SimSettings& settings, int index);

// Checks the settings that depend on the chip (sizes of options and own bytes, variant range),
// those of each unit included. Returns an empty text when they fit the chip row.
std::string CheckSimSettingsForChip(const SimSettings& settings, int row);

}  // namespace dorvel::sim
