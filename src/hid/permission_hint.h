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

}  // namespace dorvel
