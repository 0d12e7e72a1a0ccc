#pragma once

#include <memory>
#include <string>

#include "ui/window_services.h"

namespace dorvel {

// --simulate[=SETTINGS]: the window's links, given Backend(), reach simulated units instead of the
// kernel's hidraw devices. Before each device search the window says which chip and image it is
// about to program, and the bench is rebuilt for them, so that with no SETTINGS every chip
// programs successfully.
class SimulatedDevice : public DeviceSimulator {
public:
    // The transport of the simulated units; it lives as long as this object.
    virtual HidBackend& Backend() = 0;

    // None, with the reason in error, when SETTINGS is not valid (or this build has no simulator).
    static std::unique_ptr<SimulatedDevice> Create(const std::string& settings, std::string& error);
};

}  // namespace dorvel
