// The bench's clock: on the fast clock every wait of a simulated session (the reports' latency and
// the protocol's waits of a link without a waiter of its own) passes at once and is counted; on the
// real clock the same waits take their time.

#include <gtest/gtest.h>

#include <chrono>
#include <string>

#include "hid/hid_link.h"
#include "hid/recording_waiter.h"
#include "isp/chip_table.h"
#include "isp/isp_command.h"
#include "sim/sim_backend.h"
#include "sim/simulated_bench.h"
#include "sim_rig.h"

namespace dorvel::sim::test {
namespace {

using std::chrono::milliseconds;
using std::chrono::steady_clock;

constexpr int kLatencyMs = 20;
constexpr int kDelayMs = 30;  // PreciseDelay: a sleep and a spin of this each

struct ClockRun {
    bool fastWaiter = false;  // the link waited on a FastWaiter
    long long protocolSkippedMs = 0;
    long long latencySkippedMs = 0;
    steady_clock::duration elapsed{};
};

// One Get Firmware Version (a report set and a report got) and one protocol delay, on a link that
// follows the backend's clock.
ClockRun RunOn(const std::string& settings) {
    const SimSettingsResult parsed = ParseSimSettings(settings);
    EXPECT_TRUE(parsed.Ok()) << parsed.error;
    const int row = 0;
    const std::vector<uint8_t> image = MakeImage(row, 3);
    SimBackend backend;
    SimulatedBench bench(backend, row, image.data(), image.size(), parsed.settings);
    HidLink link(backend);
    link.SetExpectedReportSize(g_targetChips[row].reportSize);
    EXPECT_EQ(link.FindHidDevice(g_targetChips[row].vid, g_targetChips[row].pid), 1);
    ISP_Command isp;
    isp.m_link = &link;

    ClockRun run;
    const steady_clock::time_point start = steady_clock::now();
    uint8_t version[4] = {};
    EXPECT_EQ(isp.GetFirmwareVersion(version), RETURN_SUCCESS);
    link.PreciseDelay(kDelayMs);
    run.elapsed = steady_clock::now() - start;
    const auto* fast = dynamic_cast<FastWaiter*>(&link.GetWaiter());
    run.fastWaiter = fast != nullptr;
    run.protocolSkippedMs = fast != nullptr ? fast->SkippedMs() : 0;
    run.latencySkippedMs = backend.SkippedLatencyMs();
    return run;
}

TEST(SimClock, FastClockSkipsEveryWaitTheRealOneTakesThem) {
    const std::string latency = "latency=" + std::to_string(kLatencyMs);
    const ClockRun fast = RunOn(latency + ",clock=fast");
    EXPECT_TRUE(fast.fastWaiter);
    // The command's own waits come on top of the delay; the delay is a sleep and a spin.
    EXPECT_GE(fast.protocolSkippedMs, 2 * kDelayMs);
    EXPECT_EQ(fast.latencySkippedMs, 2 * kLatencyMs);

    const ClockRun real = RunOn(latency);
    EXPECT_FALSE(real.fastWaiter);
    EXPECT_EQ(real.latencySkippedMs, 0);
    EXPECT_GE(real.elapsed, milliseconds(2 * kLatencyMs + 2 * kDelayMs));
}

// The fast clock reads as the real one would have: a session's measured time includes what it
// skipped.
TEST(SimClock, FastClockMovesOnByWhatItSkipped) {
    FastWaiter clock;
    const double before = clock.NowMs();
    clock.Sleep(400);
    clock.Spin(600);
    clock.Sleep(-5);
    EXPECT_EQ(clock.SkippedMs(), 1000);
    EXPECT_GE(clock.NowMs() - before, 1000.0);
}

// A waiter installed on the link or for the latency wins over the backend's clock, so that a test
// can still see every wait requested.
TEST(SimClock, InstalledWaitersSeeTheWaitsOnEitherClock) {
    for (const char* clock : {"real", "fast"}) {
        SCOPED_TRACE(clock);
        const SimSettingsResult parsed =
            ParseSimSettings(std::string("latency=1000,clock=") + clock);
        ASSERT_TRUE(parsed.Ok()) << parsed.error;
        const std::vector<uint8_t> image = MakeImage(0, 3);
        SimBackend backend;
        SimulatedBench bench(backend, 0, image.data(), image.size(), parsed.settings);
        RecordingWaiter protocol;
        RecordingWaiter latency;
        backend.SetLatencyWaiter(&latency);
        HidLink link(backend, &protocol);
        link.SetExpectedReportSize(g_targetChips[0].reportSize);
        ASSERT_EQ(link.FindHidDevice(g_targetChips[0].vid, g_targetChips[0].pid), 1);
        ISP_Command isp;
        isp.m_link = &link;
        uint8_t version[4] = {};
        ASSERT_EQ(isp.GetFirmwareVersion(version), RETURN_SUCCESS);
        link.PreciseDelay(kDelayMs);

        EXPECT_EQ(&link.GetWaiter(), &protocol);
        ASSERT_EQ(latency.Waits().size(), 2u) << "one latency for the set, one for the get";
        EXPECT_EQ(latency.Waits()[0].ms, 1000);
        EXPECT_EQ(latency.Waits()[0].kind, RecordingWaiter::Kind::kSleep);
        ASSERT_GE(protocol.Waits().size(), 2u);
        EXPECT_EQ(protocol.Waits().back().ms, kDelayMs);
        EXPECT_EQ(protocol.Waits().back().kind, RecordingWaiter::Kind::kSpin);
        EXPECT_EQ(backend.SkippedLatencyMs(), 0);
    }
}

}  // namespace
}  // namespace dorvel::sim::test
