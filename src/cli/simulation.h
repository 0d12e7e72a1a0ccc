#pragma once

#include <cstdint>
#include <memory>
#include <string>

#include "hid/hid_backend.h"

namespace dorvel::cli {

// The built-in simulated device of --simulate[=SETTINGS]: the links given its backend reach its
// units instead of the kernel's hidraw devices. It must outlive them.
class Simulation {
public:
    virtual ~Simulation() = default;
    // The simulated transport, for the command's discovery link and the links of its units.
    virtual HidBackend& Backend() = 0;

    // image may be null (no image loaded): the boot loader then reports the chip's own version.
    static std::unique_ptr<Simulation> Create(const std::string& settings, int chipRow,
                                              const uint8_t* image, std::string& error);
};

}  // namespace dorvel::cli
