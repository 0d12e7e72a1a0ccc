#pragma once

#include <cstdint>
#include <memory>
#include <string>

#include "hid/hid_backend.h"

namespace dorvel::cli {

// The built-in simulated device of --simulate[=SETTINGS]: while an instance lives, every HID access
// of the process goes to it instead of the kernel's hidraw devices.
class Simulation {
public:
    virtual ~Simulation() = default;
    // The simulated transport, for the links of units programmed at once.
    virtual HidBackend& Backend() = 0;

    // image may be null (no image loaded): the boot loader then reports the chip's own version.
    static std::unique_ptr<Simulation> Install(const std::string& settings, int chipRow,
                                               const uint8_t* image, std::string& error);
};

}  // namespace dorvel::cli
