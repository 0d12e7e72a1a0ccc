#pragma once

// Finding one unit of a simulated gang among the slots discovery gave: the simulator names unit N
// (counting from 1) "sim-1.N:1.0", whatever order discovery found the units in.

#include <string>

#include "hid/hid_link.h"

namespace dorvel::sim::test {

// The slot of `unit`, or -1 when the last discovery did not find it.
inline int SlotOfSimUnit(const HidLink& link, int unit) {
    const std::string instance = "sim-1." + std::to_string(unit) + ":1.0";
    for (int slot = 0; slot < link.DeviceCount(); ++slot) {
        if (instance == link.Table().devices[slot].instanceText) {
            return slot;
        }
    }
    return -1;
}

}  // namespace dorvel::sim::test
