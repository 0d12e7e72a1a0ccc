// Whole sessions of the real engine against the simulator with no device latency: how close the
// wall time comes to the protocol's own floor, the sum of every wait the flow asks for
// (PreciseDelay counts as its sleep plus its spin, 2n; every BusyWaitMs).
//
// Usage: bench_session [RUNS]

#include <time.h>

#include <algorithm>
#include <atomic>
#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <string>
#include <vector>

#include "bench_table.h"
#include "hid/hid_backend.h"
#include "hid/hid_link.h"
#include "hid/recording_waiter.h"
#include "hid/wait.h"
#include "isp/boot_page.h"
#include "isp/chip_table.h"
#include "isp/isp_session.h"
#include "isp/session_dispatch.h"
#include "isp/session_params.h"
#include "isp/session_sink.h"
#include "session_params_for.h"
#include "sim/simulated_bench.h"

namespace dorvel::bench {
namespace {

// Waits for real, and adds up what was asked for.
class MeasuringWaiter : public Waiter {
public:
    explicit MeasuringWaiter(Waiter& real) : m_real(real) {}

    void Sleep(int ms) override {
        m_requestedMs += std::max(ms, 0);
        m_sleptMs += std::max(ms, 0);
        m_real.Sleep(ms);
    }
    void Spin(int ms) override {
        m_requestedMs += std::max(ms, 0);
        m_real.Spin(ms);
    }
    double NowMs() override { return m_real.NowMs(); }

    long long RequestedMs() const { return m_requestedMs; }
    long long SleepMs() const { return m_sleptMs; }

private:
    Waiter& m_real;
    std::atomic<long long> m_requestedMs{0};
    std::atomic<long long> m_sleptMs{0};
};

class ResultSink : public SessionSink {
public:
    void Log(const std::string& text) override { m_last = text; }
    void Stage(int) override {}
    void Progress(int) override {}
    bool ConfirmXtal(const std::string&) override { return false; }
    void Result(bool success) override { m_success = success; }

    bool m_success = false;
    std::string m_last;
};

double CpuSeconds() {
    timespec now{};
    ::clock_gettime(CLOCK_PROCESS_CPUTIME_ID, &now);
    return static_cast<double>(now.tv_sec) + static_cast<double>(now.tv_nsec) * 1e-9;
}

// Pseudo-random program bytes; an 8-bit image carries the row's version stamp and blank code
// options, as a KR8 file for the chip does.
std::vector<uint8_t> ImageFor(int row) {
    std::vector<uint8_t> image(kSessionImageSize);
    uint32_t state = 12345;
    for (uint8_t& byte : image) {
        state = state * 1103515245u + 12345u;
        byte = static_cast<uint8_t>(state >> 16);
    }
    const TargetChip& chip = g_targetChips[row];
    if (chip.familyType == kFamily8Bit) {
        const FamilyParams& family = g_familyParams[chip.baseFamily];
        const size_t version = 2 * static_cast<size_t>(family.versionWordAddress);
        image[version] = chip.versionId[0];
        image[version + 1] = chip.versionId[1];
        image[version + 2] = 0;
        image[version + 3] = 0;
        const size_t options = 2 * static_cast<size_t>(family.codeOptionWordAddress);
        std::fill(image.begin() + static_cast<long>(options),
                  image.begin() + static_cast<long>(options) + 8, 0xFF);
    }
    return image;
}

struct SessionFigures {
    bool ok = false;
    double wall = 0.0;    // s
    double cpu = 0.0;     // s
    double floor = 0.0;   // s: every wait the flow asked for
    double sleeps = 0.0;  // s: the part of it that yields the processor
};

SessionFigures RunOnce(const char* chipName) {
    SessionFigures figures;
    const int row = FindChipRow(chipName);
    const TargetChip& chip = g_targetChips[row];
    std::vector<uint8_t> image = ImageFor(row);

    sim::SimBackend backend;
    sim::SimulatedBench bench(backend, row, image.data(), image.size());
    HidLink link(backend);
    link.SetExpectedReportSize(chip.reportSize);
    if (link.FindHidDevice(chip.vid, chip.pid) != 1) {
        std::fprintf(stderr, "%s: the simulated boot loader was not found\n", chipName);
        return figures;
    }
    const uint8_t password[4] = {0x47, 0x01, 0x82, 0x53};
    const SessionParams params = test::SessionParamsFor(row, image.data(), password);
    IspSession session(link);
    ResultSink sink;
    session.SetSink(&sink);
    session.SetBootPageSource(TestBootPageSource());

    MeasuringWaiter waiter(link.GetWaiter());
    link.SetWaiter(&waiter);
    const double cpuStart = CpuSeconds();
    const auto start = std::chrono::steady_clock::now();
    RunSession(session, params);
    figures.wall = SecondsSince(start);
    figures.cpu = CpuSeconds() - cpuStart;
    figures.floor = static_cast<double>(waiter.RequestedMs()) / 1000.0;
    figures.sleeps = static_cast<double>(waiter.SleepMs()) / 1000.0;
    figures.ok = sink.m_success && figures.floor > 0.0;
    return figures;
}

// The best of `runs` sessions: a shared machine only ever adds time.
void Measure(const char* chipName, const char* label, int runs) {
    SessionFigures best;
    for (int i = 0; i < runs; ++i) {
        const SessionFigures figures = RunOnce(chipName);
        if (!figures.ok) {
            std::fprintf(stderr, "%s: the session failed\n", chipName);
            return;
        }
        if (!best.ok || figures.wall / figures.floor < best.wall / best.floor) {
            best = figures;
        }
    }
    const int row = FindChipRow(chipName);
    const int blocks = g_familyParams[g_targetChips[row].baseFamily].programBlocks;
    // Time that other processes take from a spinning session shows as wall time without CPU
    // time; CPU time plus the requested sleeps is what the session takes on a machine of its own.
    char detail[200];
    std::snprintf(detail, sizeof detail,
                  "%d blocks, best of %d: %.3f s wall, %.3f s of waits; (CPU + sleeps) / floor "
                  "%.3f",
                  blocks, runs, best.wall, best.floor, (best.cpu + best.sleeps) / best.floor);
    PrintRow(std::string("session wall / protocol floor, ") + label, best.wall / best.floor,
             "<= 1.02", detail);
    std::snprintf(detail, sizeof detail, "same session: %.3f s CPU in %.3f s", best.cpu, best.wall);
    PrintRow(std::string("session CPU / wall, ") + label, best.cpu / best.wall, "<= 0.10", detail);
}

}  // namespace
}  // namespace dorvel::bench

int main(int argc, char** argv) {
    const int runs = argc > 1 ? std::max(1, std::atoi(argv[1])) : 3;
    dorvel::bench::Measure("KR32M60", "KR32M60", runs);
    dorvel::bench::Measure("KR8M454", "KR8M631 (as KR8M454)", runs);
    return 0;
}
