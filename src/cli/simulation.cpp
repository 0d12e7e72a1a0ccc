#include "cli/simulation.h"

#include "hid/hid_backend.h"
#include "isp/chip_table.h"
#include "sim/sim_backend.h"

namespace dorvel::cli {
namespace {

class BackendSimulation : public Simulation {
public:
    BackendSimulation() { SetHidBackend(&m_backend); }
    ~BackendSimulation() override { SetHidBackend(nullptr); }

    sim::SimBackend& Backend() { return m_backend; }

private:
    sim::SimBackend m_backend;
};

}  // namespace

std::unique_ptr<Simulation> Simulation::Install(const std::string& spec, int chipRow,
                                                const uint8_t* /*image*/, std::string& error) {
    if (!spec.empty()) {
        error = "This build's simulator takes no settings yet: \"" + spec + "\"";
        return nullptr;
    }
    auto simulation = std::make_unique<BackendSimulation>();
    const TargetChip& chip = g_targetChips[chipRow];
    sim::SimInterface iface;
    iface.info.instance = "sim-1:1.0";
    iface.info.vendorId = chip.vid;
    iface.info.productId = chip.pid;
    iface.info.hasDescriptor = true;
    iface.info.featureReportByteLength = static_cast<uint16_t>(chip.reportSize + 1);
    iface.info.featureValueCapCount = 1;
    simulation->Backend().Attach(iface);
    return simulation;
}

}  // namespace dorvel::cli
