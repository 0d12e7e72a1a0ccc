// Faults chosen per run strike exactly where the SETTINGS puts them and nowhere else.

#include <gtest/gtest.h>

#include <functional>
#include <string>
#include <vector>

#include "hid/hid_slots.h"
#include "sim/sim_settings.h"
#include "sim_rig.h"
#include "sim_unit_slot.h"

namespace dorvel::sim::test {
namespace {

// Zero bytes for password compare commands on rigs whose settings set no password.
constexpr uint8_t kNoPassword[4] = {};

// A parse failure is recorded as a non-fatal test failure carrying the parser's error text, but
// parsed.settings is still returned and the test goes on with it.
SimSettings Settings(const std::string& text) {
    const SimSettingsResult parsed = ParseSimSettings(text);
    EXPECT_TRUE(parsed.Ok()) << parsed.error;
    return parsed.settings;
}

// Results of the same command sent again and again: a fault hits only its occurrence.
std::vector<int> Versions(SimRig& rig, int times) {
    // Every call goes to the rig's current m_slot, so callers pick the unit by setting that slot
    // first.
    std::vector<int> results;
    for (int i = 0; i < times; ++i) {
        uint8_t version[4] = {};
        results.push_back(rig.Isp().GetFirmwareVersion(version));
    }
    return results;
}

struct CommandFaultCase {
    const char* settings;
    std::vector<int> results;  // of three Get Firmware Version in a row
};

TEST(Faults, CommandFaultsHitTheirOccurrenceOnly) {
    // Reading the rows: @N hits only the Nth occurrence, @* hits every one, and the 0x prefix is
    // optional. A .1 part or another code misses this one-part command, so those rows show no
    // effect. After an unplug, every later send fails with OUT_FAILED.
    const CommandFaultCase cases[] = {
        {"", {RETURN_SUCCESS, RETURN_SUCCESS, RETURN_SUCCESS}},
        {"fail-send=0x01", {RETURN_OUT_FAILED, RETURN_SUCCESS, RETURN_SUCCESS}},
        {"fail-send=0x01@2", {RETURN_SUCCESS, RETURN_OUT_FAILED, RETURN_SUCCESS}},
        {"fail-send=01@*", {RETURN_OUT_FAILED, RETURN_OUT_FAILED, RETURN_OUT_FAILED}},
        {"fail-read=0x01@3", {RETURN_SUCCESS, RETURN_SUCCESS, RETURN_IN_FAILED}},
        {"bad-header=0x01", {RETURN_HEADER_FAILED, RETURN_SUCCESS, RETURN_SUCCESS}},
        {"fail-send=0x01.1", {RETURN_SUCCESS, RETURN_SUCCESS, RETURN_SUCCESS}},
        {"fail-send=0x02", {RETURN_SUCCESS, RETURN_SUCCESS, RETURN_SUCCESS}},
        {"fail-send=write@2,fail-read=read@2",
         {RETURN_SUCCESS, RETURN_OUT_FAILED, RETURN_IN_FAILED}},
        {"unplug=0x01@2", {RETURN_SUCCESS, RETURN_OUT_FAILED, RETURN_OUT_FAILED}},
        {"unplug=read@1", {RETURN_IN_FAILED, RETURN_OUT_FAILED, RETURN_OUT_FAILED}},
    };
    for (const CommandFaultCase& c : cases) {
        SCOPED_TRACE(c.settings);
        // A new rig per case, so a fault's occurrence count starts again from one.
        SimRig rig(0, MakeImage(0, 1), Settings(c.settings));
        ASSERT_EQ(rig.Discover(), 1);
        EXPECT_EQ(Versions(rig, 3), c.results);
    }
}

// A refused or never-finishing command answers with its header and does nothing.
TEST(Faults, RefusedAndBusyCommandsHaveNoEffect) {
    // Both settings make the erase command answer with its header alone, so EnableErase itself
    // succeeds and only its result shows the refusal.
    for (const char* settings : {"refuse=0x04", "busy-forever=0x04"}) {
        SCOPED_TRACE(settings);
        SimRig rig(0, MakeImage(0, 1), Settings(settings));
        ASSERT_EQ(rig.Discover(), 1);
        ISP_Command& isp = rig.Isp();
        ASSERT_EQ(isp.CompareIspPassword(kNoPassword), RETURN_SUCCESS);
        ASSERT_EQ(isp.EnableErase(0, 64), RETURN_SUCCESS);
        EXPECT_EQ(isp.GetEraseResult(), RETURN_ACK_FAILED);
        uint16_t sum = 0;
        ASSERT_EQ(isp.GetCheckSum(sum), RETURN_SUCCESS);
        // A checksum equal to the blank one would mean the erase ran despite the fault.
        EXPECT_NE(sum, FamilyOf(0, 0).blankChecksum) << "nothing was erased";
    }
}

TEST(Faults, TwoPartCommandKeepsTheFirstWordWhenThePartFaultStrikes) {
    // .1 is the second part of a two-part command; the first part still completes.
    SimRig rig(0, MakeImage(0, 1), Settings("fail-send=0x09.1"));
    ASSERT_EQ(rig.Discover(), 1);
    // The sentinel shows which word the failed call filled: the first changes and the second keeps
    // its sentinel value.
    uint32_t words[2] = {0xEEEEEEEE, 0xEEEEEEEE};
    EXPECT_EQ(rig.Isp().GetCodeOption(words), RETURN_OUT_FAILED);
    EXPECT_NE(words[0], 0xEEEEEEEE);
    EXPECT_EQ(words[1], 0xEEEEEEEE);
}

TEST(Faults, PolledFaults) {
    struct Case {
        const char* settings;
        int enter;
        int password;
        // polls is read after CompareIspPassword2, so it counts that password's status poll.
        int polls;  // of the password's status poll
    };
    const Case cases[] = {
        {"busy-forever=0x22", RETURN_SUCCESS, RETURN_ACK_FAILED, 50},
        {"busy=3,refuse=0x22", RETURN_SUCCESS, RETURN_ACK_FAILED, 3},
        // Enter ISP Mode tries once more after a header mismatch.
        {"bad-header=0x20", RETURN_SUCCESS, RETURN_SUCCESS, 0},
        // A garbled answer does not undo the command: the loader did enter ISP mode.
        {"bad-header=0x20@*", RETURN_HEADER_FAILED, RETURN_SUCCESS, 0},
        {"fail-send=0x2A@2", RETURN_SUCCESS, RETURN_OUT_FAILED, 0},
        {"fail-read=0x22", RETURN_SUCCESS, RETURN_IN_FAILED, 0},
        {"busy-forever=0x2A@2", RETURN_SUCCESS, RETURN_ACK_FAILED, 50},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.settings);
        // Row 6 uses the polled set, so every case goes through EnterIspMode first.
        SimRig rig(6, MakeImage(6, 1), Settings(c.settings));
        ASSERT_EQ(rig.Discover(), 1);
        EXPECT_EQ(rig.Isp().EnterIspMode(), c.enter);
        EXPECT_EQ(rig.Isp().CompareIspPassword2(kNoPassword), c.password);
        EXPECT_EQ(rig.Isp().m_pollCount, c.polls);
    }
}

// Raw reports: the Nth block refused on send, the Nth read after a block refused.
TEST(Faults, RawReportFaults) {
    SimRig rig(6, MakeImage(6, 1), Settings("fail-send=block@3,fail-read=raw@2"));
    ASSERT_EQ(rig.Discover(), 1);
    ISP_Command& isp = rig.Isp();
    ASSERT_EQ(isp.EnterIspMode(), RETURN_SUCCESS);
    ASSERT_EQ(isp.CompareIspPassword2(kNoPassword), RETURN_SUCCESS);
    // Opens a programming run so that the raw blocks below are accepted.
    ASSERT_EQ(isp.EnableProgram2(10), RETURN_SUCCESS);
    const uint8_t block[8] = {};
    std::vector<bool> sent;
    std::vector<bool> read;
    for (int i = 0; i < 3; ++i) {
        sent.push_back(isp.WriteReport8(block));
        uint8_t ack[8] = {};
        read.push_back(isp.ReadReport8(ack));
    }
    EXPECT_EQ(sent, (std::vector<bool>{true, true, false}));
    // raw@2 is the ack read of block 2; after the refused block 3 the last report set that
    // arrived is still block 2, so its read counts as raw too.
    EXPECT_EQ(read, (std::vector<bool>{true, false, true}));
}

TEST(Faults, WideFamilyReadFaultHitsThePlainReport) {
    // On this row the erase request is followed by a plain report read through rig.Get. The fault
    // hits the first such read, and the second gets through.
    SimRig rig(9, MakeImage(9, 1), Settings("fail-read=0x04"));
    ASSERT_EQ(rig.Discover(), 1);
    ASSERT_EQ(rig.Isp().EnableErase64(0, 64), RETURN_SUCCESS);
    EXPECT_FALSE(rig.Get());
    EXPECT_TRUE(rig.Get());
}

TEST(Faults, ReadFaultLapsesWhenAnotherRequestFollows) {
    // The fault is armed by the password's command, but the erase request comes before any plain
    // read, so the armed failure lapses and the Get succeeds.
    SimRig rig(9, MakeImage(9, 1), Settings("fail-read=0x02"));
    ASSERT_EQ(rig.Discover(), 1);
    ASSERT_EQ(rig.Isp().CompareIspPassword64(), RETURN_SUCCESS);
    ASSERT_EQ(rig.Isp().EnableErase64(0, 64), RETURN_SUCCESS);
    EXPECT_TRUE(rig.Get());
}

TEST(Faults, UnpluggedDeviceLeavesTheBus) {
    SimRig rig(0, MakeImage(0, 1), Settings("unplug=block@2"));
    ASSERT_EQ(rig.Discover(), 1);
    ISP_Command& isp = rig.Isp();
    ASSERT_EQ(isp.CompareIspPassword(kNoPassword), RETURN_SUCCESS);
    // Opens a program run at address 8 so the unit takes raw blocks, making the second block the
    // unplug point.
    ASSERT_EQ(isp.EnableProgram(8, 4), RETURN_SUCCESS);
    const uint8_t block[8] = {};
    EXPECT_TRUE(isp.WriteReport8(block));
    // The second block unplugs the unit, so it and every later report fail, and rediscovery finds
    // nothing.
    EXPECT_FALSE(isp.WriteReport8(block));
    EXPECT_FALSE(isp.WriteReport8(block));
    uint8_t version[4] = {};
    EXPECT_EQ(isp.GetFirmwareVersion(version), RETURN_OUT_FAILED);
    EXPECT_TRUE(rig.Unit().State().unplugged);
    EXPECT_EQ(rig.Discover(), 0);
}

struct UnitFaultCase {
    const char* settings;
    std::vector<std::vector<int>> results;  // per unit, of three Get Firmware Version in a row
};

TEST(Faults, UnitFaultsHitTheirUnitOnly) {
    constexpr int kSuccess = RETURN_SUCCESS;
    // Unit-scoped faults are prefixed unit=N:; bare keys apply to the whole bench, and the order
    // of keys does not matter.
    const UnitFaultCase cases[] = {
        {"devices=3,unit=2:fail-send=0x01@2",
         {{kSuccess, kSuccess, kSuccess},
          {kSuccess, RETURN_OUT_FAILED, kSuccess},
          {kSuccess, kSuccess, kSuccess}}},
        // The bench's fault hits every unit, a unit's own adds to it.
        {"devices=3,fail-read=0x01@3,unit=3:bad-header=0x01",
         {{kSuccess, kSuccess, RETURN_IN_FAILED},
          {kSuccess, kSuccess, RETURN_IN_FAILED},
          {RETURN_HEADER_FAILED, kSuccess, RETURN_IN_FAILED}}},
        {"unit=1:unplug=read@2,devices=2",
         {{kSuccess, RETURN_IN_FAILED, RETURN_OUT_FAILED}, {kSuccess, kSuccess, kSuccess}}},
        {"devices=2,unit=2:bad-header=0x01@*",
         {{kSuccess, kSuccess, kSuccess},
          {RETURN_HEADER_FAILED, RETURN_HEADER_FAILED, RETURN_HEADER_FAILED}}},
    };
    for (const UnitFaultCase& c : cases) {
        SCOPED_TRACE(c.settings);
        SimRig rig(0, MakeImage(0, 1), Settings(c.settings));
        ASSERT_EQ(rig.Discover(), static_cast<int>(c.results.size()));
        // Units are numbered from 1. SlotOfSimUnit maps a unit to its slot, because discovery need
        // not put units in slots in unit order.
        for (int unit = 1; unit <= static_cast<int>(c.results.size()); ++unit) {
            SCOPED_TRACE("unit " + std::to_string(unit));
            rig.Isp().m_slot = SlotOfSimUnit(rig.Link(), unit);
            ASSERT_GE(rig.Isp().m_slot, 0);
            EXPECT_EQ(Versions(rig, 3), c.results[static_cast<size_t>(unit - 1)]);
        }
    }
}

TEST(Faults, UnitSettingsBuildThatUnitsChip) {
    SimRig rig(
        0, MakeImage(0, 1),
        Settings("devices=3,unit=2:flash=blank,unit=3:version=00010007,unit=3:access=denied"));
    // Unit 3 stays on the bus but cannot be opened, so it lands in PermissionDenied rather than in
    // a slot.
    EXPECT_EQ(rig.Discover(), 2) << "unit 3 may not be opened";
    EXPECT_EQ(rig.Link().PermissionDenied().size(), 1u);
    // Checks bytes 16 to 1023 only; the size test comes first so that the iterator range stays
    // within the flash.
    const auto erased = [](const std::vector<uint8_t>& flash) {
        return flash.size() > 1024 && std::all_of(flash.begin() + 16, flash.begin() + 1024,
                                                  [](uint8_t b) { return b == 0xFF; });
    };
    // State indexes are zero-based, so State(1) is unit 2 and State(2) is unit 3.
    EXPECT_FALSE(erased(rig.Bench().State(0).flash));
    EXPECT_TRUE(erased(rig.Bench().State(1).flash));
    // The version=00010007 setting is read as hex byte pairs in order: 00 01 00 07.
    EXPECT_EQ(rig.Bench().State(2).version, (std::array<uint8_t, 4>{0x00, 0x01, 0x00, 0x07}));
    EXPECT_EQ(rig.Bench().State(0).version, rig.Bench().State(1).version);
}

}  // namespace
}  // namespace dorvel::sim::test
