/*
 * Builds the operator hints for matching devices that a search found but could not open.
 * RecordUnopened gathers, across searches, the refused and busy paths from a link and the IDs the
 * refusals came under. UnopenedHint then joins a permission hint and an in-use hint. On Linux the
 * permission hint picks its advice from the machine's udev state: no installed rule, a rule
 * missing some IDs, or a rule that covers them all.
 */
#include "hid/permission_hint.h"

#include <algorithm>
#include <cstdio>

#include "hid/hid_link.h"
#include "hid/hid_slots.h"

namespace dorvel {

namespace {

std::string WithPaths(std::string text, const std::vector<std::string>& paths) {
    for (const std::string& path : paths) {
        // Each path follows a space, so "found:" with /dev/hidraw3 and /dev/hidraw5 gives "found:
        // /dev/hidraw3 /dev/hidraw5".
        text += " " + path;
    }
    return text;
}

#ifndef _WIN32
std::string IdsText(UsbIds ids) {
    char text[32];
    // Upper-case, four digits each: vid 0x1a2b with pid 0x0c gives "VID 1A2B PID 000C".
    std::snprintf(text, sizeof text, "VID %04X PID %04X", ids.vid, ids.pid);
    return text;
}

constexpr const char* kReloadRules = "sudo udevadm control --reload && sudo udevadm trigger";
constexpr const char* kReplug = "then unplug and re-plug the device.";

std::string InstallRuleText() {
    return std::string("Install the udev rule ") + kUdevRuleName +
           " (installed with the program in /usr/lib/udev/rules.d, or packaging/udev/ in the "
           "source tree: sudo cp it to /etc/udev/rules.d/ and run " +
           kReloadRules + "), " + kReplug;
}

// The rule is there but names other IDs: those given with --vid/--pid or a package's special PIDs.
std::string AddLinesText(const std::vector<UsbIds>& missing) {
    std::string text =
        std::string("The udev rule ") + kUdevRuleName + " is installed but does not cover ";
    for (size_t i = 0; i < missing.size(); ++i) {
        text += (i == 0 ? "" : ", ") + IdsText(missing[i]);
    }
    text += std::string(
                " (IDs given with --vid/--pid or a package's special PIDs are not in "
                "it). Add ") +
            (missing.size() == 1 ? "this line" : "these lines") + " to " + kLocalRulePath + ":";
    for (const UsbIds& ids : missing) {
        text += "\n  " + UdevRuleLine(ids);
    }
    return text + "\nthen run " + kReloadRules + ", " + kReplug;
}

// The rule covers the device: it opens it to the user at the seat and to the group.
std::string GroupText(bool inGroup) {
    const std::string rule = std::string("The udev rule ") + kUdevRuleName + " is installed";
    if (!inGroup) {
        return rule + "; it opens the device to the user at the machine's seat and to the " +
               kUdevAccessGroup + " group, and this user is not in " + kUdevAccessGroup +
               ". Add the user to it (sudo usermod -aG " + kUdevAccessGroup +
               " USER) and log in again, or run the program from the seat.";
    }
    return rule + " and this user is in the " + kUdevAccessGroup +
           " group: the device was plugged in before the rule was. Run " + kReloadRules + ", " +
           kReplug;
}

std::string LinuxFix(const std::vector<UsbIds>& ids, const UdevAccess& access) {
    // Without the program's own rule nothing else applies, so the install text comes first even
    // when the local file lists the IDs.
    if (!access.ruleInstalled) {
        return InstallRuleText();
    }
    std::vector<UsbIds> missing;
    for (const UsbIds& id : ids) {
        // An ID is missing when no rule file covers it; it is listed once even if several refused
        // devices share it.
        if (std::find(access.coveredIds.begin(), access.coveredIds.end(), id) ==
                access.coveredIds.end() &&
            std::find(missing.begin(), missing.end(), id) == missing.end()) {
            missing.push_back(id);
        }
    }
    // With every ID covered, what is left is the group membership or a device plugged in before
    // the rule.
    return missing.empty() ? GroupText(access.inGroup) : AddLinesText(missing);
}
#endif

}  // namespace

std::string PermissionHint(const std::vector<std::string>& paths, const std::vector<UsbIds>& ids,
                           const UdevAccess& access) {
    std::string text =
        WithPaths("A matching device was found but this user may not open it:", paths) + ". ";
#ifdef _WIN32
    // There is no rule file to install on Windows: the refusal comes from the machine's own
    // settings, which only its administrator changes.
    (void)ids;
    (void)access;
    text +=
        "Windows refused this user access to it; ask the administrator of this computer "
        "to allow access to USB HID devices, then unplug and re-plug the device.";
#else
    text += LinuxFix(ids, access);
#endif
    return text;
}

void RecordUnopened(const HidLink& link, std::uint16_t vid, std::uint16_t pid,
                    UnopenedDevices& devices) {
    const std::vector<std::string>& denied = link.PermissionDenied();
    devices.permissionDenied.insert(devices.permissionDenied.end(), denied.begin(), denied.end());
    // Paths are appended as they come, but the ID pair is added only when this search was refused
    // at least one node, and only if it is not already listed.
    const UsbIds ids{vid, pid};
    if (!denied.empty() && std::find(devices.deniedIds.begin(), devices.deniedIds.end(), ids) ==
                               devices.deniedIds.end()) {
        devices.deniedIds.push_back(ids);
    }
    devices.inUse.insert(devices.inUse.end(), link.InUse().begin(), link.InUse().end());
}

std::string UnopenedHint(const UnopenedDevices& devices) {
    std::string text;
    if (!devices.permissionDenied.empty()) {
#ifdef _WIN32
        const UdevAccess access;
#else
        // The rule folders are read only when some device was refused; on Windows a default
        // UdevAccess is passed and ignored.
        const UdevAccess access = ReadUdevAccess();
#endif
        text = PermissionHint(devices.permissionDenied, devices.deniedIds, access);
    }
    if (!devices.inUse.empty()) {
        // The in-use hint goes on its own line after any permission hint.
        text += (text.empty() ? "" : "\n") + InUseHint(devices.inUse);
    }
    return text;
}

std::string InUseHint(const std::vector<std::string>& paths) {
    return WithPaths("A matching device was found but another program is using it:", paths) +
           ". Close the other program (another dorvel-isp window or command included), then try "
           "again.";
}

}  // namespace dorvel
