#include "sim/simulated_bench.h"

#include "isp/chip_table.h"

namespace dorvel::sim {

SimulatedBench::SimulatedBench(SimBackend& backend, int row, const uint8_t* image, size_t imageSize,
                               const SimSettings& settings) {
    if (row < 0 || row >= kTargetChipCount) {
        return;  // CheckSimSettingsForChip names the problem; nothing is attached
    }
    backend.SetClock(settings.fastClock ? WaitClock::kFast : WaitClock::kReal);
    for (int index = 0; index < settings.devices; ++index) {
        auto unit = std::make_shared<SimulatedUnit>(backend, row, image, imageSize,
                                                    SettingsForUnit(settings, index), index);
        unit->Plug();
        m_units.push_back(std::move(unit));
    }
}

SimulatedBench::~SimulatedBench() {
    for (const std::shared_ptr<SimulatedUnit>& unit : m_units) {
        unit->Unplug();
    }
}

}  // namespace dorvel::sim
