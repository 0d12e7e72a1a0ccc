// Two sessions of different chips at the same time in one process, each on its own link with its
// own simulated device. Both must program their chip as a session alone would; in the
// ThreadSanitizer build (tools/tsan-build) they must also touch nothing the other writes.

#include <gtest/gtest.h>

#include <functional>
#include <latch>
#include <thread>
#include <vector>

#include "hid/hid_slots.h"
#include "isp/chip_table.h"
#include "sim_lane.h"

namespace dorvel {
namespace {

using test::Lane;

TEST(TwoSessions, OfDifferentChipsRunAtOnceOnTheirOwnLinks) {
    // An 8-bit chip on 8-byte reports and a 32-bit chip on 64-byte reports: different report
    // sizes, family records and flows, and both simulated devices take the same path name.
    Lane first("KR8M454");
    Lane second("KR32M60");

    std::latch start(2);
    auto run = [&start](Lane& lane) {
        start.arrive_and_wait();  // both begin together, so their sessions overlap
        lane.Run();
    };
    std::thread a(run, std::ref(first));
    std::thread b(run, std::ref(second));
    a.join();
    b.join();

    for (const Lane* lane : {&first, &second}) {
        SCOPED_TRACE(g_targetChips[lane->Row()].name);
        EXPECT_EQ(lane->Found(), 1);
        EXPECT_EQ(lane->Sink().m_results, std::vector<bool>{true});
        EXPECT_TRUE(lane->ChipHoldsImage());
        EXPECT_EQ(lane->Link().Table().expectedFeatureLength,
                  g_targetChips[lane->Row()].reportSize + 1);
        EXPECT_EQ(lane->Session().m_chip.activeFamily, g_targetChips[lane->Row()].baseFamily);
    }
    EXPECT_EQ(first.Link().Table().devices[0].caps.featureReportByteLength, 9);
    EXPECT_EQ(second.Link().Table().devices[0].caps.featureReportByteLength, 65);
    for (const TargetChip& chip : g_targetChips) {
        EXPECT_EQ(chip.activeFamily, 0) << chip.name << ": the chip table stays as built";
    }
}

}  // namespace
}  // namespace dorvel
