// Which units a desktop window's Start programs: the rows ticked in the device list, every one
// and only those, or the one unit found, whatever the mask says then.

#include "workflow/window_station.h"

#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "hid/hid_link.h"
#include "isp/chip_table.h"
#include "sim/sim_backend.h"
#include "sim/sim_settings.h"
#include "sim/simulated_bench.h"

namespace dorvel {
namespace {

// Bit i of mask ticks row i of the device list, and ports lists the expected ports in row order,
// named sim-1.N:1.0 for the Nth unit.
struct PortsCase {
    const char* name;
    int units;
    uint32_t mask;
    std::vector<std::string> ports;
};

// With two units found, 0b1110 keeps only row 1 and drops the ticks on rows 2 and 3, since those
// rows have no unit; a single unit is chosen even with a zero mask.
const PortsCase kPortsCases[] = {
    {"AllTicked", 3, 0b111, {"sim-1.1:1.0", "sim-1.2:1.0", "sim-1.3:1.0"}},
    {"MiddleUnticked", 3, 0b101, {"sim-1.1:1.0", "sim-1.3:1.0"}},
    {"OnlyTheLast", 3, 0b100, {"sim-1.3:1.0"}},
    {"NoneTicked", 3, 0, {}},
    {"RowsBeyondTheUnitsFound", 2, 0b1110, {"sim-1.2:1.0"}},
    {"OneUnitNeedsNoTick", 1, 0, {"sim-1.1:1.0"}},
};

class ChosenPortsTest : public testing::TestWithParam<PortsCase> {};

TEST_P(ChosenPortsTest, AreTheTickedRows) {
    const PortsCase& c = GetParam();
    const int row = FindChipRow("KR32M3x");
    const TargetChip& chip = g_targetChips[row];
    const sim::SimSettingsResult parsed =
        sim::ParseSimSettings("devices=" + std::to_string(c.units) + ",clock=fast");
    ASSERT_TRUE(parsed.Ok()) << parsed.error;
    const std::vector<uint8_t> image(0x1000, 0xFF);
    sim::SimBackend backend;
    sim::SimulatedBench bench(backend, row, image.data(), image.size(), parsed.settings);
    HidLink link(backend);
    link.SetSlotCapacity(kHidGangSlotCount);
    link.SetExpectedReportSize(chip.reportSize);
    // Discovery must find exactly the configured number of units first, so a wrong count fails
    // here rather than showing up as a wrong port list.
    ASSERT_EQ(link.FindHidDevice(chip.vid, chip.pid), c.units);
    EXPECT_EQ(ChosenPorts(link, c.mask), c.ports);
}

INSTANTIATE_TEST_SUITE_P(DeviceList, ChosenPortsTest, testing::ValuesIn(kPortsCases),
                         [](const testing::TestParamInfo<PortsCase>& param) {
                             return std::string(param.param.name);
                         });

}  // namespace
}  // namespace dorvel
