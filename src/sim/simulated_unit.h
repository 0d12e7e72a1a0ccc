#pragma once

#include <array>
#include <cstddef>
#include <cstdint>
#include <functional>
#include <memory>
#include <mutex>
#include <string>
#include <vector>

#include "sim/boot_loader.h"
#include "sim/fault_plan.h"
#include "sim/sim_backend.h"
#include "sim/sim_settings.h"

namespace dorvel::sim {

// A copy of everything a test may want to assert about one simulated chip.
struct SimChipState {
    int row = 0;
    int family = 0;          // the family record the chip's version selects
    bool bootLoader = true;  // false: the product runs its user-mode firmware
    bool unplugged = false;
    std::string path;  // the interface's current path; empty while off the bus
    std::array<uint8_t, 4> version{};
    std::array<uint8_t, 4> extra{};  // 32-bit: bytes 2, 3 are the security word, low byte first
    uint16_t securityWord = 0;
    std::vector<uint16_t> securityWrites;  // every security word written, in order
    std::vector<uint8_t> flash;            // image layout: two bytes per word on 8-bit chips
    std::vector<uint8_t> options;          // what Get Code Option reads
    uint16_t checksum = 0;                 // what the chip reports for its verified span now
    std::vector<ReceivedReport> reports;   // every report set that reached the unit, in order
    int reportsSet = 0;                    // report sets seen, failed ones included
    int reportsGot = 0;
    int switches = 0;         // user mode -> boot loader
    int userModeReturns = 0;  // Return User Mode commands carried out
};

// One physical unit on the simulated bus: a chip with its boot loader and, when asked for, the
// product's user-mode firmware in front of it. Faults of the run act on the transport here.
// `settings` are this unit's own (SettingsForUnit). Units of one backend may be driven from
// different threads at once: each holds its own lock while it handles a report and takes the
// backend's only inside it (to re-attach), never the other way round.
class SimulatedUnit : public SimDevice, public std::enable_shared_from_this<SimulatedUnit> {
public:
    SimulatedUnit(SimBackend& backend, int row, const uint8_t* image, size_t imageSize,
                  const SimSettings& settings, int index);

    void Plug();    // attach in the current mode (at once)
    void Unplug();  // leave the bus; reports to the old path fail

    SimChipState State() const;
    ChipModel Model() const;
    std::string Path() const;
    bool InBootLoader() const;

    // Runs `edit` on the chip under the unit's lock: for tests that change flash, options or
    // own bytes between sessions.
    void Edit(const std::function<void(BootLoader&)>& edit);

    bool OnSetFeature(const uint8_t* report, size_t length) override;
    bool OnGetFeature(uint8_t* report, size_t length) override;

private:
    HidInterfaceInfo InfoFor(bool bootLoader) const;
    SimInterface InterfaceFor(bool bootLoader);
    void Reattach(bool keepPath);
    void BecomeBootLoader();
    void ReturnToUserMode();
    void LeaveBus();
    ReportKind ClassifyUserMode(const uint8_t* payload, int length) const;
    bool UserModeSet(ReportKind kind, const uint8_t* payload, int length);

    SimBackend& m_backend;
    SimSettings m_settings;
    int m_index;
    std::array<uint8_t, 8> m_switchCommand{};
    mutable std::mutex m_mutex;
    std::vector<ReceivedReport> m_reports;
    BootLoader m_loader;
    FaultPlan m_faults;
    std::array<uint8_t, 64> m_userAnswer{};
    std::string m_path;
    bool m_bootLoader = true;
    bool m_unplugged = true;  // until the first Plug
    int m_switches = 0;
    int m_userModeReturns = 0;
};

}  // namespace dorvel::sim
