// A gang: one simulated bench of several units on one backend, each unit programmed by a session
// of its own on a thread of its own, through a link of its own. A fault set for one unit must
// fail that unit's session alone; the others program as a session alone would. In the
// ThreadSanitizer build (tools/tsan-build) the sessions must also touch nothing another writes.

#include <gtest/gtest.h>

#include <array>
#include <latch>
#include <memory>
#include <string>
#include <thread>
#include <vector>

#include "../sim/sim_unit_slot.h"
#include "hid/hid_link.h"
#include "hid/recording_waiter.h"
#include "isp/boot_page.h"
#include "isp/chip_table.h"
#include "isp/isp_session.h"
#include "isp/session_dispatch.h"
#include "isp/session_params.h"
#include "sim/sim_backend.h"
#include "sim/sim_settings.h"
#include "sim/simulated_bench.h"
#include "sim_lane.h"

namespace dorvel {
namespace {

using test::ChipHolds;
using test::CollectingSink;

// One unit's place in the gang: its link on the shared backend, its session, its own copy of the
// image (a session may merge option bytes into it) and what it said.
struct Seat {
    Seat(sim::SimBackend& backend, std::vector<uint8_t> ownImage)
        : link(backend, &waiter), image(std::move(ownImage)) {}

    RecordingWaiter waiter;
    HidLink link;
    CollectingSink sink;
    IspSession session;
    std::vector<uint8_t> image;
    int found = 0;
    int slot = -1;
};

TEST(GangSessions, EachUnitsFaultFailsThatUnitAlone) {
    constexpr int kUnits = 4;
    const int row = FindChipRow("KR8M454");
    const TargetChip& chip = g_targetChips[row];
    // Unit 2 refuses Enable Program, unit 4 leaves the bus at its tenth program block; unit 3's
    // reports take a millisecond each, so that its session overlaps the others for long.
    const sim::SimSettingsResult parsed = sim::ParseSimSettings(
        "devices=4,unit=2:refuse=0x05,unit=4:unplug=block@10,unit=3:latency=1");
    ASSERT_TRUE(parsed.Ok()) << parsed.error;
    const std::vector<uint8_t> image = test::SessionImage(row);
    const std::array<uint8_t, 4> password = {0x47, 0x01, 0x82, 0x53};
    sim::SimBackend backend;
    sim::SimulatedBench bench(backend, row, image.data(), image.size(), parsed.settings);

    std::vector<std::unique_ptr<Seat>> seats;
    for (int unit = 1; unit <= kUnits; ++unit) {
        seats.push_back(std::make_unique<Seat>(backend, image));
    }
    std::latch found(kUnits);  // every unit is discovered before any session begins
    std::latch start(kUnits);
    std::vector<std::thread> workers;
    for (int unit = 1; unit <= kUnits; ++unit) {
        workers.emplace_back([&, unit] {
            Seat& seat = *seats[static_cast<size_t>(unit - 1)];
            seat.session.SetLink(&seat.link);
            seat.session.SetSink(&seat.sink);
            seat.session.SetBootPageSource(TestBootPageSource());
            seat.link.SetExpectedReportSize(chip.reportSize);
            found.arrive_and_wait();
            seat.found = seat.link.FindHidDevice(chip.vid, chip.pid);
            seat.slot = sim::test::SlotOfSimUnit(seat.link, unit);
            start.arrive_and_wait();
            if (seat.slot < 0) {
                return;
            }
            SessionParams params = test::SessionParamsFor(row, seat.image.data(), password.data());
            params.targetSlot = seat.slot;
            RunSession(seat.session, params);
        });
    }
    for (std::thread& worker : workers) {
        worker.join();
    }

    const std::vector<bool> expected[kUnits] = {{true}, {false}, {true}, {false}};
    for (int unit = 1; unit <= kUnits; ++unit) {
        SCOPED_TRACE("unit " + std::to_string(unit));
        const Seat& seat = *seats[static_cast<size_t>(unit - 1)];
        EXPECT_EQ(seat.found, kUnits);
        ASSERT_GE(seat.slot, 0);
        EXPECT_EQ(seat.sink.m_results, expected[unit - 1]);
        const sim::SimChipState state = bench.State(unit - 1);
        EXPECT_EQ(ChipHolds(state.flash, image, row, seat.session.m_chip.activeFamily),
                  expected[unit - 1] == std::vector<bool>{true});
        EXPECT_EQ(state.unplugged, unit == 4);
    }
}

}  // namespace
}  // namespace dorvel
