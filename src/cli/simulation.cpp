#include "cli/simulation.h"

#include "hid/hid_backend.h"
#include "image/image_buffer.h"
#include "sim/simulated_bench.h"

namespace dorvel::cli {
namespace {

class BenchSimulation : public Simulation {
public:
    BenchSimulation(int chipRow, const uint8_t* image, const sim::SimSettings& settings)
        : m_bench(m_backend, chipRow, image, kImageSize, settings) {}
    HidBackend& Backend() override { return m_backend; }

private:
    sim::SimBackend m_backend;  // declared first: the bench's units live on it
    sim::SimulatedBench m_bench;
};

}  // namespace

std::unique_ptr<Simulation> Simulation::Create(const std::string& settings, int commandRow,
                                               const uint8_t* image, std::string& error) {
    const sim::SimSettingsResult parsed = sim::ParseSimSettings(settings);
    if (!parsed.Ok()) {
        error = parsed.error;
        return nullptr;
    }
    // Units of another chip than the command's hold none of its image.
    const int chipRow = parsed.settings.chipRow.value_or(commandRow);
    if (chipRow != commandRow) {
        image = nullptr;
    }
    error = sim::CheckSimSettingsForChip(parsed.settings, chipRow);
    if (!error.empty()) {
        return nullptr;
    }
    // Without an image the simulated chip reports its own version with variant 0.
    ImageBuffer blank;
    blank.Fill(FillValueForRow(chipRow));
    return std::make_unique<BenchSimulation>(chipRow, image != nullptr ? image : blank.data(),
                                             parsed.settings);
}

}  // namespace dorvel::cli
