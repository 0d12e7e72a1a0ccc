#pragma once

#include <cstdint>
#include <string>
#include <vector>

#include "config/special_pid.h"
#include "hid/hid_link.h"
#include "hid/permission_hint.h"
#include "image/image_load_host.h"
#include "image/user_prompts.h"

namespace dorvel {

// The IDs under which the target device was found; the session opens these.
struct DeviceIds {
    uint16_t vid = 0;
    uint16_t pid = 0;
};

// Search on `link` by the VID and PID boxes (4 hexadecimal digits without prefix), then, with
// checkBootLoaderId, by the boot loader's own IDs of the chip's row (state.chipIndex is set from
// state.chipName). The caller has set the link's expected report size. A box text that gives no
// 16-bit number finds no device. The link's slots hold what the last discovery found.
// The search runs several discoveries and each only knows its own; `denied`, when given, collects
// the matching interfaces that any of them saw but could not open.
bool FindDeviceByBoxes(HidLink& link, const std::string& vidBox, const std::string& pidBox,
                       bool checkBootLoaderId, ImageLoadState& state, DeviceIds& device,
                       UnopenedDevices* unopened = nullptr);

// One special-PID entry's firmware into the image: "KR8" (any case) copies the file from offset
// 256 over the image, "HEX" loads the Intel HEX file with the chip's fill value and takes the
// entry's code security, any other type loads nothing. Failures are shown through prompts.
bool LoadSpecialFirmware(const SpecialPidEntry& entry, ImageLoadState& state, UserPrompts& prompts);

struct DeviceSearch {
    const std::vector<SpecialPidEntry>& specialPids;
    std::string vidBox;
    std::string pidBox;
    bool checkBootLoaderId = true;
};

// The device check: with special-PID entries, the first entry whose product (or, with
// checkBootLoaderId, whose chip's boot loader) is attached wins and its firmware is loaded; an
// earlier entry's boot loader comes before a later entry's product. Without entries,
// FindDeviceByBoxes.
bool FindTargetDevice(HidLink& link, const DeviceSearch& search, ImageLoadState& state,
                      DeviceIds& device, UserPrompts& prompts, UnopenedDevices* unopened = nullptr);

}  // namespace dorvel
