#include "hid/permission_hint.h"

#include "hid/hid_slots.h"

namespace dorvel {

std::string PermissionHint(const std::vector<std::string>& paths) {
    std::string text = "A matching device was found but this user may not open it:";
    for (const std::string& path : paths) {
        text += " " + path;
    }
    text += std::string(". Install the udev rule ") + kUdevRuleName +
            " (installed with the program in /usr/lib/udev/rules.d, or packaging/udev/ in the "
            "source tree: sudo cp it to /etc/udev/rules.d/ and run sudo udevadm control --reload "
            "&& sudo udevadm trigger), then unplug and re-plug the device.";
    return text;
}

}  // namespace dorvel
