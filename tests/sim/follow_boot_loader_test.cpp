// Following a unit into its boot loader after the switch report: whichever way the product
// becomes the boot loader, the session ends up on a slot that answers, and a unit that never
// comes back leaves the slots as they were.

#include "isp/follow_boot_loader.h"

#include <gtest/gtest.h>

#include <string>

#include "hid/hid_slots.h"
#include "isp/isp_command.h"
#include "sim/sim_settings.h"
#include "sim_rig.h"

namespace dorvel::sim::test {
namespace {

constexpr uint16_t kProductVid = 0x2E7B;
constexpr uint16_t kProductPid = 0x9423;
constexpr int kTimeoutMs = 5000;

SimSettings Settings(const std::string& text) {
    const SimSettingsResult parsed = ParseSimSettings(text);
    EXPECT_TRUE(parsed.Ok()) << parsed.error;
    return parsed.settings;
}

FollowTarget TargetOf(SimRig& rig, int slot, uint16_t vid, uint16_t pid) {
    const HidDeviceSlot& found = rig.Link().Table().devices[slot];
    const TargetChip& chip = g_targetChips[rig.Row()];
    return {found.portText, found.devicePath, vid, pid, chip.vid, chip.pid};
}

struct FollowCase {
    const char* settings;
    bool product;    // found under the product's IDs, else under the boot loader's
    bool newNode;    // the boot loader is on another node than the unit was
    bool waitsLong;  // in place under the product's IDs: the product is given time to leave
};

class FollowTest : public testing::TestWithParam<FollowCase> {};

TEST_P(FollowTest, EndsOnASlotThatAnswers) {
    const FollowCase& c = GetParam();
    SimRig rig(0, MakeImage(0, 1), Settings(c.settings));
    const uint16_t vid = c.product ? kProductVid : g_targetChips[0].vid;
    const uint16_t pid = c.product ? kProductPid : g_targetChips[0].pid;
    ASSERT_EQ(rig.Discover(vid, pid), 1);
    const FollowTarget target = TargetOf(rig, 0, vid, pid);
    ASSERT_TRUE(ReturnBootMode(rig.Link(), 0, "", 0));
    const double before = rig.Waiter().NowMs();

    const int slot = FollowIntoBootLoader(rig.Link(), target, kTimeoutMs);

    ASSERT_GE(slot, 0);
    EXPECT_EQ(target.path != rig.Link().Table().devices[slot].devicePath, c.newNode);
    const double waited = rig.Waiter().NowMs() - before;
    if (c.waitsLong) {
        EXPECT_GE(waited, 500.0);
    } else {
        EXPECT_EQ(waited, 0.0) << "the boot loader was there at once";
    }
    EXPECT_LT(waited, kTimeoutMs);
    rig.Isp().m_slot = slot;
    uint8_t version[4] = {};
    EXPECT_EQ(rig.Isp().GetFirmwareVersion(version), RETURN_SUCCESS);
}

INSTANTIATE_TEST_SUITE_P(Styles, FollowTest,
                         testing::Values(FollowCase{"", false, false, false},
                                         FollowCase{"user-mode=inplace", true, false, true},
                                         FollowCase{"user-mode=reattach", true, false, false},
                                         FollowCase{"user-mode=renumber", true, true, false}),
                         [](const testing::TestParamInfo<FollowCase>& param) {
                             const std::string text = param.param.settings;
                             return text.empty() ? std::string("bootloader")
                                                 : text.substr(text.find('=') + 1);
                         });

TEST(Follow, UnitThatNeverComesBackLeavesTheSlotsAsTheyWere) {
    SimRig rig(0, MakeImage(0, 1), Settings("user-mode=renumber,devices=2"));
    ASSERT_EQ(rig.Discover(kProductVid, kProductPid), 2);
    const FollowTarget target = TargetOf(rig, 1, kProductVid, kProductPid);
    rig.Bench().Unit(1).Unplug();
    const HidSlotTable before = rig.Link().Table();
    const double start = rig.Waiter().NowMs();

    EXPECT_EQ(FollowIntoBootLoader(rig.Link(), target, kTimeoutMs), -1);

    EXPECT_GE(rig.Waiter().NowMs() - start, kTimeoutMs);
    ASSERT_EQ(rig.Link().DeviceCount(), before.count);
    EXPECT_STREQ(rig.Link().Table().devices[1].devicePath, before.devices[1].devicePath);
}

TEST(Follow, OtherUnitsOnTheBusAreNotTakenForIt) {
    SimRig rig(0, MakeImage(0, 1), Settings("user-mode=renumber,devices=3"));
    ASSERT_EQ(rig.Discover(kProductVid, kProductPid), 3);
    // Unit 1 already switched: its boot loader is on the bus before unit 2 switches.
    ASSERT_TRUE(ReturnBootMode(rig.Link(), 0, "", 0));
    ASSERT_EQ(rig.Discover(kProductVid, kProductPid), 2);
    const FollowTarget target = TargetOf(rig, 1, kProductVid, kProductPid);  // unit 3
    ASSERT_TRUE(ReturnBootMode(rig.Link(), 0, "", 1));

    const int slot = FollowIntoBootLoader(rig.Link(), target, kTimeoutMs);

    ASSERT_GE(slot, 0);
    EXPECT_EQ(rig.Link().Table().devices[slot].portText, target.port);
    EXPECT_STREQ(rig.Link().Table().devices[slot].instanceText, "sim-1.3:1.0");
}

TEST(Follow, StopEndsTheSearch) {
    SimRig rig(0, MakeImage(0, 1), Settings("user-mode=renumber"));
    ASSERT_EQ(rig.Discover(kProductVid, kProductPid), 1);
    const FollowTarget target = TargetOf(rig, 0, kProductVid, kProductPid);
    rig.Bench().Unit(0).Unplug();
    rig.Link().Stop().Request();
    EXPECT_EQ(FollowIntoBootLoader(rig.Link(), target, kTimeoutMs), -1);
    EXPECT_LT(rig.Waiter().NowMs(), kTimeoutMs);
}

}  // namespace
}  // namespace dorvel::sim::test
