#pragma once

#include <compare>
#include <cstdint>
#include <string>
#include <string_view>
#include <vector>

namespace dorvel {

// A USB vendor and product ID, as a udev rule matches them.
struct UsbIds {
    std::uint16_t vid = 0;
    std::uint16_t pid = 0;

    auto operator<=>(const UsbIds&) const = default;
};

// What this machine's udev rules say about who may open the HID nodes of a device.
struct UdevAccess {
    bool ruleInstalled = false;      // the program's own rule (kUdevRuleName) is in a rule folder
    std::vector<UsbIds> coveredIds;  // every ID that an installed dorvel-isp rule file opens
    bool inGroup = false;            // this user is in the group the rules give access to
};

// The group the rules give access to, for logins without a seat (ssh).
inline constexpr const char* kUdevAccessGroup = "plugdev";

// The file where the README tells an administrator to add lines for further IDs.
inline constexpr const char* kLocalRulePath = "/etc/udev/rules.d/71-dorvel-isp-local.rules";

// The IDs that the hidraw lines of a rule file's text open to the seat's user or the group.
std::vector<UsbIds> RuleIds(std::string_view rules);

// The rule line that opens one more device, as the installed rule writes its own lines.
std::string UdevRuleLine(UsbIds ids);

// This machine's: the rule folders (/etc, /usr/lib and /lib, udev's order) and the group.
UdevAccess ReadUdevAccess();

}  // namespace dorvel
