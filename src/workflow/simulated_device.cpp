/*
 * Builds a simulated HID bench from --simulate settings. Create parses SETTINGS once. Each Prepare
 * then rebuilds the bench, on the single backend the window's links use, for the chip row and
 * image about to be programmed.
 */
#include "workflow/simulated_device.h"

#include <cstdio>

#include "hid/hid_backend.h"
#include "image/image_buffer.h"
#include "sim/sim_backend.h"
#include "sim/sim_settings.h"
#include "sim/simulated_bench.h"

namespace dorvel {
namespace {

class BenchDevice : public SimulatedDevice {
public:
    explicit BenchDevice(sim::SimSettings settings) : m_settings(std::move(settings)) {}
    ~BenchDevice() override { m_bench.reset(); }

    HidBackend& Backend() override { return m_backend; }

    void Prepare(int chipRow, const uint8_t* image) override {
        // The old bench is dropped before the check, so a chip the settings refuse leaves no
        // simulated unit attached.
        m_bench.reset();
        // The settings are checked against each chip row as it comes, since they may suit one chip
        // and not another.
        const std::string problem = sim::CheckSimSettingsForChip(m_settings, chipRow);
        if (!problem.empty()) {
            std::fprintf(stderr, "dorvel-isp: --simulate: %s\n", problem.c_str());
            return;  // nothing attached: the window finds no device
        }
        m_bench = std::make_unique<sim::SimulatedBench>(m_backend, chipRow, image, kImageSize,
                                                        m_settings);
    }

private:
    sim::SimSettings m_settings;
    sim::SimBackend m_backend;
    std::unique_ptr<sim::SimulatedBench> m_bench;
};

}  // namespace

std::unique_ptr<SimulatedDevice> SimulatedDevice::Create(const std::string& settings,
                                                         std::string& error) {
    // Parsing happens once here, so a bad SETTINGS is reported before any window search.
    sim::SimSettingsResult parsed = sim::ParseSimSettings(settings);
    if (!parsed.Ok()) {
        error = parsed.error;
        return nullptr;
    }
    return std::make_unique<BenchDevice>(std::move(parsed.settings));
}

}  // namespace dorvel
