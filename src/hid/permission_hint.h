#pragma once

#include <string>
#include <vector>

namespace dorvel {

// What an operator is told when matching devices are present but this user may not open them:
// the nodes, and how to grant access (on Linux, the udev rule).
std::string PermissionHint(const std::vector<std::string>& paths);

// What an operator is told when matching devices are present but another program holds them
// open for itself (HidOpenStatus::kInUse), so that nobody else can send them a report.
std::string InUseHint(const std::vector<std::string>& paths);

// Matching devices that a search saw but could not open, by why.
struct UnopenedDevices {
    std::vector<std::string> permissionDenied;
    std::vector<std::string> inUse;

    bool empty() const { return permissionDenied.empty() && inUse.empty(); }
};

// The hints for every kind of device the search could not open, one line each.
std::string UnopenedHint(const UnopenedDevices& devices);

}  // namespace dorvel
