#pragma once

#include <cstdint>
#include <memory>
#include <string>

namespace dorvel {

class HidBackend;

// Puts a simulated device in place of USB for the chip about to be searched for: called before
// every device search with the chip row and the image the session would program.
class DeviceSimulator {
public:
    virtual ~DeviceSimulator() = default;
    virtual void Prepare(int chipRow, const uint8_t* image) = 0;
};

// --simulate[=SETTINGS] of the desktop windows: their links, given Backend(), reach simulated
// units instead of the system's HID devices. Before each device search the window says which
// chip and image it is about to program, and the bench is rebuilt for them, so that with no
// SETTINGS every chip programs successfully.
class SimulatedDevice : public DeviceSimulator {
public:
    // The transport of the simulated units; it lives as long as this object.
    virtual HidBackend& Backend() = 0;

    // None, with the reason in error, when SETTINGS is not valid.
    static std::unique_ptr<SimulatedDevice> Create(const std::string& settings, std::string& error);
};

}  // namespace dorvel
