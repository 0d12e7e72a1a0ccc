#include "cli/simulation.h"

#include "hid/hid_backend.h"
#include "image/image_buffer.h"
#include "sim/simulated_bench.h"

namespace dorvel::cli {
namespace {

class BenchSimulation : public Simulation {
public:
    BenchSimulation(int chipRow, const uint8_t* image, const sim::SimSpec& spec)
        : m_bench((SetHidBackend(&m_backend), m_backend), chipRow, image, kImageSize, spec) {}
    ~BenchSimulation() override { SetHidBackend(nullptr); }

private:
    sim::SimBackend m_backend;  // declared first: the bench's units live on it
    sim::SimulatedBench m_bench;
};

}  // namespace

std::unique_ptr<Simulation> Simulation::Install(const std::string& spec, int chipRow,
                                                const uint8_t* image, std::string& error) {
    const sim::SimSpecResult parsed = sim::ParseSimSpec(spec);
    if (!parsed.Ok()) {
        error = parsed.error;
        return nullptr;
    }
    error = sim::CheckSimSpecForChip(parsed.spec, chipRow);
    if (!error.empty()) {
        return nullptr;
    }
    // Without an image the simulated chip reports its own version with variant 0.
    ImageBuffer blank;
    blank.Fill(FillValueForRow(chipRow));
    return std::make_unique<BenchSimulation>(chipRow, image != nullptr ? image : blank.data(),
                                             parsed.spec);
}

}  // namespace dorvel::cli
