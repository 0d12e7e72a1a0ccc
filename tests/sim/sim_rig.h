#pragma once

// A simulated bench on a private backend and link, found by discovery and driven with the host's
// real command set, plus the host-side arithmetic the chips must agree with.

#include <array>
#include <cstdint>
#include <memory>
#include <optional>
#include <vector>

#include "hid/hid_link.h"
#include "hid/recording_waiter.h"
#include "isp/chip_table.h"
#include "isp/isp_command.h"
#include "sim/simulated_bench.h"

namespace dorvel::sim::test {

inline constexpr size_t kImageSize = 262144;

uint16_t HostByteSum(const std::vector<uint8_t>& bytes, int count);
uint16_t HostWordSum(const std::vector<uint8_t>& bytes, int count);

// The family record a session uses for this row and variant.
const FamilyParams& FamilyOf(int row, uint8_t variant);

// Image offset of the first byte any flow sends (word 8, touch panel word 4, else 0).
int FirstSentOffset(int row);

// A 256 KiB image of pseudo-random bytes, stamped with the row's version and the variant.
std::vector<uint8_t> MakeImage(int row, uint32_t seed, uint8_t variant = 0);

// Builds the bench on construction; Discover() runs the real discovery for its IDs.
class SimRig {
public:
    SimRig(int row, std::vector<uint8_t> image, const SimSettings& settings = {});
    ~SimRig();
    SimRig(const SimRig&) = delete;
    SimRig& operator=(const SimRig&) = delete;

    int Discover(uint16_t vid, uint16_t pid);
    int Discover();  // the row's boot-loader IDs

    int Row() const { return m_row; }
    ISP_Command& Isp() { return m_isp; }
    SimBackend& Backend() { return m_backend; }
    SimulatedBench& Bench() { return *m_bench; }
    SimulatedUnit& Unit() { return m_bench->Unit(0); }
    std::vector<uint8_t>& Image() { return m_image; }
    RecordingWaiter& Waiter() { return m_waiter; }
    HidLink& Link() { return m_link; }

    // One raw report exchange on slot 0, payload as long as the row's reports.
    bool Set(const std::vector<uint8_t>& payload);
    std::optional<std::vector<uint8_t>> Get();

private:
    int m_row;
    RecordingWaiter m_waiter;
    SimBackend m_backend;
    HidLink m_link{m_backend, &m_waiter};
    std::vector<uint8_t> m_image;
    std::unique_ptr<SimulatedBench> m_bench;
    ISP_Command m_isp;
};

// What a host sees while it erases, blank-checks, programs and verifies the main area the way
// the flows address it (password 0; no code options).
struct MainAreaRun {
    bool ok = false;  // every command and report went through
    uint16_t blank = 0;
    uint16_t programmed = 0;
};

// erase=false leaves out the erase and the blank check; corruptBlock >= 0 sends that block
// with its bytes inverted.
MainAreaRun ProgramMainArea(SimRig& rig, bool erase = true, int corruptBlock = -1);

}  // namespace dorvel::sim::test
