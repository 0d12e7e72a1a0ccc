/*
 * Finds the target device by product IDs and falls back to the chip's boot loader IDs.
 * FindDeviceByBoxes works from the hexadecimal box texts. FindTargetDevice instead walks the
 * special-PID entries in order; for each entry it sets the chip row and report size, then loads
 * that entry's firmware once a device is found. FindAndRecord is the single place each discovery
 * runs and reports unopened interfaces.
 */
#include "config/device_search.h"

#include <optional>

#include "config/number_parse.h"
#include "hid/hid_link.h"
#include "isp/chip_table.h"

namespace dorvel {
namespace {

bool FindAndRecord(HidLink& link, DeviceIds ids, DeviceIds& device, UnopenedDevices* unopened) {
    // Records unopened interfaces even when the device is found, because each discovery only knows
    // its own.
    const bool found = link.FindHidDevice(ids.vid, ids.pid) > 0;
    if (unopened != nullptr) {
        RecordUnopened(link, ids.vid, ids.pid, *unopened);
    }
    if (!found) {
        return false;
    }
    device = ids;
    return true;
}

DeviceIds BootLoaderIds(int chipIndex) {
    // The boot loader's IDs come from the chip table row.
    const TargetChip& row = g_targetChips[chipIndex];
    return {row.vid, row.pid};
}

std::optional<DeviceIds> IdsOf(const std::string& vidText, const std::string& pidText) {
    const auto vid = ParseUsbId(vidText);
    const auto pid = ParseUsbId(pidText);
    if (!vid || !pid) {
        return std::nullopt;
    }
    return DeviceIds{*vid, *pid};
}

// The entry's product, else (when allowed) its chip's boot loader.
bool FindEntryDevice(HidLink& link, const SpecialPidEntry& entry, bool checkBootLoaderId,
                     ImageLoadState& state, DeviceIds& device, UnopenedDevices* unopened) {
    // The chip row, and with it the report size, is set from this entry before anything is
    // searched.
    state.chipIndex = FindChipRow(entry.chipName.c_str());
    link.SetExpectedReportSize(g_targetChips[state.chipIndex].reportSize);
    const auto ids = IdsOf(entry.vidText, entry.pidText);
    if (ids && FindAndRecord(link, *ids, device, unopened)) {
        return true;
    }
    return checkBootLoaderId &&
           FindAndRecord(link, BootLoaderIds(state.chipIndex), device, unopened);
}

}  // namespace

bool FindDeviceByBoxes(HidLink& link, const std::string& vidBox, const std::string& pidBox,
                       bool checkBootLoaderId, ImageLoadState& state, DeviceIds& device,
                       UnopenedDevices* unopened) {
    // The boxes carry no prefix, so "0x" is added for ParseUsbId to read them as hexadecimal:
    // "04D9" becomes "0x04D9".
    const auto ids = IdsOf("0x" + vidBox, "0x" + pidBox);
    if (ids && FindAndRecord(link, *ids, device, unopened)) {
        return true;
    }
    // The chip row is set from the chip name only when the product IDs found nothing.
    state.chipIndex = FindChipRow(state.chipName.c_str());
    return checkBootLoaderId &&
           FindAndRecord(link, BootLoaderIds(state.chipIndex), device, unopened);
}

bool FindTargetDevice(HidLink& link, const DeviceSearch& search, ImageLoadState& state,
                      DeviceIds& device, UserPrompts& prompts, UnopenedDevices* unopened) {
    if (search.specialPids.empty()) {
        return FindDeviceByBoxes(link, search.vidBox, search.pidBox, search.checkBootLoaderId,
                                 state, device, unopened);
    }
    for (const SpecialPidEntry& entry : search.specialPids) {
        if (FindEntryDevice(link, entry, search.checkBootLoaderId, state, device, unopened)) {
            // Returns whether the firmware loaded: a device that is found but whose load fails
            // gives false, and later entries are not tried.
            return LoadSpecialFirmware(entry, state, prompts);
        }
    }
    return false;
}

}  // namespace dorvel
