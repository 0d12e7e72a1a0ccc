#pragma once

#include <memory>
#include <string>

#include "ui/window_services.h"

namespace dorvel {

// --simulate[=SPEC]: while it lives, every HID access of the process goes to simulated units
// instead of the kernel's hidraw devices. Before each device search the window says which chip
// and image it is about to program, and the bench is rebuilt for them, so that with an empty
// SPEC every chip programs successfully.
class SimulatedDevice : public DeviceSimulator {
public:
    // None, with the reason in error, when SPEC is not valid (or this build has no simulator).
    static std::unique_ptr<SimulatedDevice> Create(const std::string& spec, std::string& error);
};

}  // namespace dorvel
