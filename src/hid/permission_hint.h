#pragma once

#include <string>
#include <vector>

namespace dorvel {

// What an operator is told when matching devices are present but this user may not open them:
// the nodes, and how to install the udev rule that grants access.
std::string PermissionHint(const std::vector<std::string>& paths);

}  // namespace dorvel
