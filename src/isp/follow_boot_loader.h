#pragma once

#include <string>

#include "hid/hid_link.h"

namespace dorvel {

// Where a unit went after its switch report: it may come back as its boot loader on another node
// under the boot loader's IDs. Looks for an interface on the same USB port as slot `slot` was,
// (HidDeviceSlot::portText: kept when a unit re-enumerates, while its node, its IDs and its
// interface number may change), for at most `timeoutMs`, and returns its slot in the link's table
// (discovery runs again). A product that stays on its node and answers in place is kept after a
// short settle time. -1 when nothing came back on the port in time, or a stop was requested: the
// session then goes on with its old slot and fails as it would have without following.
struct FollowTarget {
    std::string port;  // the unit's port before the switch
    std::string path;  // its node before the switch
    uint16_t vid = 0;  // its IDs before the switch
    uint16_t pid = 0;
    uint16_t bootVid = 0;  // the boot loader's IDs
    uint16_t bootPid = 0;
};
int FollowIntoBootLoader(HidLink& link, const FollowTarget& target, int timeoutMs);

}  // namespace dorvel
