#pragma once

#include <cstdint>
#include <string>
#include <vector>

#include "hid/udev_access.h"

namespace dorvel {

class HidLink;

// What an operator is told when matching devices are present but this user may not open them:
// the nodes, and how to grant access. On Linux that depends on the machine: whether the udev rule
// is installed, whether it names the devices' IDs, whether the user is in its group.
std::string PermissionHint(const std::vector<std::string>& paths, const std::vector<UsbIds>& ids,
                           const UdevAccess& access);

// What an operator is told when matching devices are present but another program holds them
// open for itself (HidOpenStatus::kInUse), so that nobody else can send them a report.
std::string InUseHint(const std::vector<std::string>& paths);

// Matching devices that a search saw but could not open, by why.
struct UnopenedDevices {
    std::vector<std::string> permissionDenied;
    std::vector<UsbIds> deniedIds;  // the IDs the refused devices were found under, each once
    std::vector<std::string> inUse;

    bool empty() const { return permissionDenied.empty() && inUse.empty(); }
};

// Adds what the link's last search, for vid and pid, could not open.
void RecordUnopened(const HidLink& link, std::uint16_t vid, std::uint16_t pid,
                    UnopenedDevices& devices);

// The hints for every kind of device the search could not open, one line each; the permission
// hint from this machine's udev rules.
std::string UnopenedHint(const UnopenedDevices& devices);

}  // namespace dorvel
