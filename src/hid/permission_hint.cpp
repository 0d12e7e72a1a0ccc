#include "hid/permission_hint.h"

#include "hid/hid_slots.h"

namespace dorvel {

namespace {

std::string WithPaths(std::string text, const std::vector<std::string>& paths) {
    for (const std::string& path : paths) {
        text += " " + path;
    }
    return text;
}

}  // namespace

std::string PermissionHint(const std::vector<std::string>& paths) {
    std::string text =
        WithPaths("A matching device was found but this user may not open it:", paths);
#ifdef _WIN32
    // There is no rule file to install on Windows: the refusal comes from the machine's own
    // settings, which only its administrator changes.
    text +=
        ". Windows refused this user access to it; ask the administrator of this computer "
        "to allow access to USB HID devices, then unplug and re-plug the device.";
#else
    text += std::string(". Install the udev rule ") + kUdevRuleName +
            " (installed with the program in /usr/lib/udev/rules.d, or packaging/udev/ in the "
            "source tree: sudo cp it to /etc/udev/rules.d/ and run sudo udevadm control --reload "
            "&& sudo udevadm trigger), then unplug and re-plug the device.";
#endif
    return text;
}

std::string UnopenedHint(const UnopenedDevices& devices) {
    std::string text =
        devices.permissionDenied.empty() ? "" : PermissionHint(devices.permissionDenied);
    if (!devices.inUse.empty()) {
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
