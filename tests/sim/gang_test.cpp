// Several threads drive different devices of one simulated backend at once, as a gang of units
// programmed in parallel does: the reports of one device, its latency and its re-attaching must
// not hold up or disturb the others. Run in the ThreadSanitizer build by tools/tsan-build.

#include <gtest/gtest.h>

#include <atomic>
#include <chrono>
#include <functional>
#include <future>
#include <latch>
#include <set>
#include <string>
#include <thread>
#include <vector>

#include "hid/hid_link.h"
#include "hid/recording_waiter.h"
#include "isp/chip_table.h"
#include "isp/isp_command.h"
#include "sim/sim_backend.h"
#include "sim/simulated_bench.h"
#include "sim_rig.h"
#include "sim_unit_slot.h"

namespace dorvel::sim::test {
namespace {

using std::chrono::milliseconds;
using std::chrono::steady_clock;

// Feature report size given to every hook device in this file; each set and get uses exactly this
// length.
constexpr size_t kReportLength = 9;
// Long enough never to pass while a working test waits; only a broken one gets there.
constexpr auto kHangGuard = std::chrono::seconds(20);

// A device that runs `onSet` for every report set and answers every get.
class HookDevice : public SimDevice {
public:
    // An empty onSet is allowed, in which case each set simply succeeds.
    explicit HookDevice(std::function<void()> onSet = {}) : m_onSet(std::move(onSet)) {}
    bool OnSetFeature(const uint8_t*, size_t) override {
        if (m_onSet) {
            m_onSet();
        }
        return true;
    }
    // Gets always succeed with an all-zero report, so only timing and ordering are under test.
    bool OnGetFeature(uint8_t* report, size_t length) override {
        std::fill(report, report + length, uint8_t{0});
        return true;
    }

private:
    std::function<void()> m_onSet;
};

// Returns the path that the backend assigned, which later SetFeature and GetFeature calls take.
// The latency applies to each report sent to that device.
std::string AttachHook(SimBackend& backend, std::shared_ptr<SimDevice> device,
                       milliseconds latency) {
    SimInterface iface;
    iface.info.featureReportByteLength = kReportLength;
    iface.device = std::move(device);
    iface.latency = latency;
    return backend.Attach(std::move(iface));
}

TEST(Gang, ADeviceHandlingAReportDoesNotHoldUpAnother) {
    SimBackend backend;
    std::promise<void> firstEntered;
    std::promise<void> secondHandled;
    std::future<void> secondDone = secondHandled.get_future();
    bool secondGotThrough = false;
    // The first device's handler blocks for up to kHangGuard, waiting for the second device to
    // finish. If the backend serialised devices, the second set could not run until the wait timed
    // out, and secondGotThrough would be false.
    const std::string first = AttachHook(backend, std::make_shared<HookDevice>([&] {
                                             firstEntered.set_value();
                                             secondGotThrough = secondDone.wait_for(kHangGuard) ==
                                                                std::future_status::ready;
                                         }),
                                         milliseconds(0));
    const std::string second = AttachHook(
        backend, std::make_shared<HookDevice>([&] { secondHandled.set_value(); }), milliseconds(0));

    const uint8_t report[kReportLength] = {};
    std::thread driver([&] { EXPECT_TRUE(backend.SetFeature(first, report, kReportLength)); });
    // Waiting here guarantees that the first handler is running before the second set is issued.
    firstEntered.get_future().wait();
    EXPECT_TRUE(backend.SetFeature(second, report, kReportLength));
    driver.join();
    EXPECT_TRUE(secondGotThrough) << "the second device waited for the first one's report";
}

TEST(Gang, OneDevicesLatencyDoesNotHoldUpAnother) {
    SimBackend backend;
    std::promise<void> slowEntered;
    const std::string slow =
        AttachHook(backend, std::make_shared<HookDevice>([&] { slowEntered.set_value(); }),
                   milliseconds(1000));
    // The quick device has zero latency; only its own handling should bound its reports.
    const std::string quick = AttachHook(backend, std::make_shared<HookDevice>(), milliseconds(0));

    std::atomic<bool> slowReturned{false};
    const uint8_t report[kReportLength] = {};
    const steady_clock::time_point start = steady_clock::now();
    std::thread driver([&] {
        EXPECT_TRUE(backend.SetFeature(slow, report, kReportLength));
        slowReturned = true;
    });
    slowEntered.get_future().wait();  // the slow report's latency is passing now
    uint8_t answer[kReportLength] = {};
    // Ten rounds of set, get and enumerate must all finish while the slow set is still within its
    // latency.
    for (int i = 0; i < 10; ++i) {
        EXPECT_TRUE(backend.SetFeature(quick, report, kReportLength));
        EXPECT_TRUE(backend.GetFeature(quick, answer, kReportLength));
        (void)backend.Enumerate();
    }
    EXPECT_FALSE(slowReturned) << "the quick device's reports waited for the slow one's latency";
    driver.join();
    // Shows that the slow latency really ran, so the earlier check was not passed by a report with
    // no delay.
    EXPECT_GE(steady_clock::now() - start, milliseconds(1000));
}

TEST(Gang, EveryReportOfAUnitTakesItsLatency) {
    SimRig rig(0, MakeImage(0, 1), [] {
        // Only unit 2 gets 25 ms; the test reaches it by instance text, because the slot order
        // after discovery is not fixed.
        SimSettingsResult parsed = ParseSimSettings("devices=2,unit=2:latency=25");
        EXPECT_TRUE(parsed.Ok()) << parsed.error;
        return parsed.settings;
    }());
    ASSERT_EQ(rig.Discover(), 2);
    rig.Isp().m_slot =
        rig.Link().Table().devices[0].instanceText == std::string("sim-1.2:1.0") ? 0 : 1;
    ASSERT_EQ(rig.Link().Table().devices[rig.Isp().m_slot].instanceText,
              std::string("sim-1.2:1.0"));
    uint8_t version[4] = {};
    const steady_clock::time_point start = steady_clock::now();
    ASSERT_EQ(rig.Isp().GetFirmwareVersion(version), RETURN_SUCCESS);  // one set, one get
    // One set plus one get at 25 ms each gives at least 50 ms.
    EXPECT_GE(steady_clock::now() - start, milliseconds(50));
}

// A gang's link finds every unit of the largest bench; a link of the device check's ten slots
// fills them and counts the rest, so that nobody drops units unseen.
TEST(Gang, DiscoveryHoldsEveryUnitOrCountsTheRest) {
    struct Case {
        int units;
        int capacity;
        int slotted;
        int surplus;
    };
    // surplus is units minus slots when the units overflow the link. Since the existing comment
    // puts kHidSlotCount at ten, 16 units leave 6 and 32 leave 22.
    const Case cases[] = {
        {16, kHidGangSlotCount, 16, 0},
        {32, kHidGangSlotCount, 32, 0},
        {16, kHidSlotCount, kHidSlotCount, 6},
        {32, kHidSlotCount, kHidSlotCount, 22},
    };
    const int row = 0;
    const TargetChip& chip = g_targetChips[row];
    const std::vector<uint8_t> image = MakeImage(row, 5);
    for (const Case& c : cases) {
        SCOPED_TRACE(std::to_string(c.units) + " units, " + std::to_string(c.capacity) + " slots");
        // clock=fast is set for every case in this loop.
        const SimSettingsResult parsed =
            ParseSimSettings("devices=" + std::to_string(c.units) + ",clock=fast");
        ASSERT_TRUE(parsed.Ok()) << parsed.error;
        SimBackend backend;
        SimulatedBench bench(backend, row, image.data(), image.size(), parsed.settings);
        HidLink link(backend);
        // The capacity is set before discovery, so FindHidDevice fills at most that many slots.
        link.SetSlotCapacity(c.capacity);
        link.SetExpectedReportSize(chip.reportSize);
        EXPECT_EQ(link.FindHidDevice(chip.vid, chip.pid), c.slotted);
        EXPECT_EQ(link.SurplusDevices(), c.surplus);
        std::set<std::string> instances;
        for (int slot = 0; slot < link.DeviceCount(); ++slot) {
            instances.insert(link.Table().devices[slot].instanceText);
        }
        // Distinct instance texts equal to the slot count means no unit was put in two slots.
        EXPECT_EQ(instances.size(), static_cast<size_t>(c.slotted)) << "a unit in two slots";
        // Every slot of a gang's link reaches its own unit: the last one's answer is its own.
        const int last = SlotOfSimUnit(link, c.units);
        // The last unit has a slot only when every unit fit.
        EXPECT_EQ(last >= 0, c.slotted == c.units);
        if (last >= 0) {
            ISP_Command isp;
            isp.m_link = &link;
            isp.m_slot = last;
            uint8_t version[4] = {};
            EXPECT_EQ(isp.GetFirmwareVersion(version), RETURN_SUCCESS);
            // The single get went to the last unit's state and not to unit 1's, so the slot
            // reaches its own unit.
            EXPECT_EQ(bench.State(c.units - 1).reportsGot, 1);
            EXPECT_EQ(bench.State(0).reportsGot, 0);
        }
    }
}

// Each thread takes its own unit from user mode to the boot loader and back again and again,
// through discovery on a link of its own; the units leave and rejoin the bus from their own
// report handlers. Meanwhile a watcher enumerates the bus.
TEST(Gang, UnitsReattachingOnTheirOwnThreadsStayApart) {
    constexpr int kUnits = 4;
    constexpr int kRounds = 5;
    const int row = 0;
    const TargetChip& chip = g_targetChips[row];
    const SimSettingsResult parsed = ParseSimSettings(
        "devices=4,user-mode=renumber,unit=2:user-mode=reattach,unit=3:latency=2,latency=1");
    ASSERT_TRUE(parsed.Ok()) << parsed.error;
    const std::vector<uint8_t> image = MakeImage(row, 7);
    SimBackend backend;
    SimulatedBench bench(backend, row, image.data(), image.size(), parsed.settings);

    // The watcher runs until the drivers have joined and counts any enumeration that shows a
    // duplicate path or more interfaces than units.
    std::atomic<bool> done{false};
    std::atomic<int> badViews{0};
    std::thread watcher([&] {
        while (!done) {
            const std::vector<HidInterfaceInfo> seen = backend.Enumerate();
            std::set<std::string> paths;
            for (const HidInterfaceInfo& each : seen) {
                paths.insert(each.path);
            }
            if (paths.size() != seen.size() || seen.size() > kUnits) {
                ++badViews;
            }
        }
    });

    // The latch makes all four drivers begin their rounds together, to maximise overlap.
    std::latch start(kUnits);
    std::vector<std::thread> drivers;
    std::vector<std::vector<std::string>> failures(kUnits);
    for (int unit = 1; unit <= kUnits; ++unit) {
        // Each driver uses its own waiter, link and failure list, so the only thing the threads
        // share is the backend.
        drivers.emplace_back([&, unit] {
            std::vector<std::string>& failed = failures[static_cast<size_t>(unit - 1)];
            RecordingWaiter waiter;
            HidLink link(backend, &waiter);
            link.SetExpectedReportSize(chip.reportSize);
            // Reruns discovery under the given IDs on this thread's own link, then finds this
            // unit's slot; a result below 0 means the unit is not there.
            const auto slotOfUnit = [&](uint16_t vid, uint16_t pid) {
                link.FindHidDevice(vid, pid);
                return SlotOfSimUnit(link, unit);
            };
            ISP_Command isp;
            isp.m_link = &link;
            start.arrive_and_wait();
            for (int round = 0; round < kRounds; ++round) {
                const int product =
                    slotOfUnit(parsed.settings.productVid, parsed.settings.productPid);
                // A driver stops at its first failure and records which round it was in.
                if (product < 0 || !ReturnBootMode(link, row, "", product)) {
                    failed.push_back("switch in round " + std::to_string(round));
                    return;
                }
                isp.m_slot = slotOfUnit(chip.vid, chip.pid);
                uint8_t version[4] = {};
                if (isp.m_slot < 0 || isp.GetFirmwareVersion(version) != RETURN_SUCCESS ||
                    isp.ReturnUserMode() != RETURN_SUCCESS) {
                    failed.push_back("boot loader in round " + std::to_string(round));
                    return;
                }
            }
        });
    }
    for (std::thread& driver : drivers) {
        driver.join();
    }
    done = true;
    watcher.join();

    EXPECT_EQ(badViews, 0) << "the bus showed a path twice or more interfaces than units";
    for (int unit = 1; unit <= kUnits; ++unit) {
        SCOPED_TRACE("unit " + std::to_string(unit));
        EXPECT_EQ(failures[static_cast<size_t>(unit - 1)], std::vector<std::string>{});
        const SimChipState state = bench.State(unit - 1);
        // Each round makes one switch into the boot loader and one return, so both counts must
        // equal kRounds.
        EXPECT_EQ(state.switches, kRounds);
        EXPECT_EQ(state.userModeReturns, kRounds);
        EXPECT_FALSE(state.bootLoader);
        EXPECT_FALSE(state.unplugged);
    }
    // Once every unit is back in user mode, the bus must hold exactly one interface per unit.
    EXPECT_EQ(backend.Enumerate().size(), static_cast<size_t>(kUnits));
}

}  // namespace
}  // namespace dorvel::sim::test
