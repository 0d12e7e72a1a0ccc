#pragma once

#include <condition_variable>
#include <cstddef>
#include <cstdint>
#include <memory>
#include <mutex>
#include <thread>
#include <vector>

#include "sim/sim_backend.h"
#include "sim/sim_settings.h"
#include "sim/simulated_unit.h"

namespace dorvel::sim {

// The simulated bench behind --simulate[=SETTINGS]: the units of one chip row, built for the image
// that is about to be programmed, attached to a SimBackend at once. With no SETTINGS each unit
// is a boot loader whose firmware version matches the image, so every chip programs
// successfully. Unit i is built with SettingsForUnit(settings, i). The settings' clock becomes the
// backend's: with a fast clock, the links on it wait for nothing. The units copy what they need
// from the image; the buffer may change afterwards. With attach-after or attach-every the units
// are plugged in later, one by one, on the real clock, as an operator plugs them.
class SimulatedBench {
public:
    SimulatedBench(SimBackend& backend, int row, const uint8_t* image, size_t imageSize,
                   const SimSettings& settings = {});
    ~SimulatedBench();  // takes its units off the bus
    SimulatedBench(const SimulatedBench&) = delete;
    SimulatedBench& operator=(const SimulatedBench&) = delete;

    int UnitCount() const { return static_cast<int>(m_units.size()); }
    SimulatedUnit& Unit(int index = 0) { return *m_units.at(static_cast<size_t>(index)); }
    const SimulatedUnit& Unit(int index = 0) const {
        return *m_units.at(static_cast<size_t>(index));
    }
    SimChipState State(int index = 0) const { return Unit(index).State(); }

private:
    void PlugLater(int afterMs, int everyMs);

    std::vector<std::shared_ptr<SimulatedUnit>> m_units;
    std::mutex m_mutex;
    std::condition_variable m_wake;
    bool m_closing = false;
    std::thread m_plugger;
};

}  // namespace dorvel::sim
