// The --simulate SETTINGS: what each setting sets, and a message naming the setting for anything
// that does not parse or does not fit the chip.

#include <gtest/gtest.h>

#include <functional>
#include <string>

#include "isp/chip_table.h"
#include "sim/chip_model.h"
#include "sim/sim_settings.h"

namespace dorvel::sim {
namespace {

// One text that must parse, and a test of the settings it gives.
struct GoodCase {
    const char* text;
    std::function<bool(const SimSettings&)> holds;
};

TEST(SimSettingsParse, GoodSettings) {
    using B4 = std::array<uint8_t, 4>;
    // Whitespace and empty items are skipped; hex values may carry 0x or not; checkdata also reads
    // decimal; a repeated key keeps its last value, as busy=1,busy=4 and clock=fast,clock=real
    // show.
    const GoodCase cases[] = {
        {"", [](const SimSettings& s) { return s.faults.empty() && s.devices == 1 && !s.version; }},
        {" , ,", [](const SimSettings& s) { return s.devices == 1; }},
        {"version=00010001",
         [](const SimSettings& s) {
             // Eight hex digits become four bytes in the order written.
             return s.version == B4{0, 1, 0, 1};
         }},
        {"variant=1", [](const SimSettings& s) { return s.variant == 1; }},
        {"security=5A5A", [](const SimSettings& s) { return s.securityWord == 0x5A5A; }},
        {"security=0xA5A5", [](const SimSettings& s) { return s.securityWord == 0xA5A5; }},
        {"extra=1234",
         [](const SimSettings& s) {
             return s.extra == std::array<uint8_t, 2>{0x12, 0x34};
         }},
        {"options=0011223344556677",
         [](const SimSettings& s) {
             // Each pair of digits is one byte in order, so 16 digits give eight option bytes, the
             // first being 00.
             return s.options == std::vector<uint8_t>{0, 0x11, 0x22, 0x33, 0x44, 0x55, 0x66, 0x77};
         }},
        {"xtal=0x20,locked=1", [](const SimSettings& s) { return s.xtal == 0x20 && s.locked; }},
        {"own=FFFF",
         [](const SimSettings& s) {
             return s.ownBytes == std::vector<uint8_t>{0xFF, 0xFF};
         }},
        {"password=47018253",
         [](const SimSettings& s) {
             return s.password == B4{0x47, 0x01, 0x82, 0x53};
         }},
        {"checkdata=0x12345678", [](const SimSettings& s) { return s.checkData == 0x12345678u; }},
        {"checkdata=305419896", [](const SimSettings& s) { return s.checkData == 0x12345678u; }},
        {"busy=3, ack-busy=2",
         [](const SimSettings& s) { return s.busyPolls == 3 && s.ackBusy == 2; }},
        {"flash=blank", [](const SimSettings& s) { return s.flash == InitialFlash::kBlank; }},
        {"user-mode=renumber",
         [](const SimSettings& s) { return s.userMode == SwitchStyle::kRenumber; }},
        {"product=1234:ABCD,product-version=0109",
         [](const SimSettings& s) {
             // product takes VID:PID in hex, and product-version four hex digits.
             return s.productVid == 0x1234 && s.productPid == 0xABCD && s.productVersion == 0x0109;
         }},
        {"switch-cmd=AA55A55AFF003381",
         [](const SimSettings& s) { return s.switchCommand && (*s.switchCommand)[7] == 0x81; }},
        {"devices=10,access=denied",
         [](const SimSettings& s) {
             // Up to 32 devices are accepted; devices=33 is rejected.
             return s.devices == 10 && s.access == HidOpenStatus::kPermissionDenied;
         }},
        {"access=in-use", [](const SimSettings& s) { return s.access == HidOpenStatus::kInUse; }},
        {"busy=1,busy=4", [](const SimSettings& s) { return s.busyPolls == 4; }},
        {"latency=0", [](const SimSettings& s) { return s.latencyMs == 0; }},
        {"attach-after=2000,attach-every=700",
         [](const SimSettings& s) { return s.attachAfterMs == 2000 && s.attachEveryMs == 700; }},
        {"chip=KR32M3x", [](const SimSettings& s) { return s.chipRow == 9; }},
        {"usb-serial=DV-0042,usb-manufacturer=Dorvel,usb-product=Bench unit 2",
         [](const SimSettings& s) {
             return s.usbSerial == "DV-0042" && s.usbManufacturer == "Dorvel" &&
                    s.usbProduct == "Bench unit 2";
         }},
        {"latency=1000", [](const SimSettings& s) { return s.latencyMs == 1000; }},
        {"", [](const SimSettings& s) { return !s.fastClock; }},
        {"clock=fast", [](const SimSettings& s) { return s.fastClock; }},
        {"clock=fast,clock=real", [](const SimSettings& s) { return !s.fastClock; }},
        // A gang's worth of units, the last of them set apart.
        {"devices=32,unit=32:flash=blank",
         [](const SimSettings& s) {
             // Units are numbered from 1, so unit 32 is the last of 32.
             return s.devices == 32 && s.unitSettings.size() == 1 && s.unitSettings[0].unit == 32;
         }},
        // A unit setting may come before the devices that make its unit exist.
        {"unit=3:refuse=0x05, unit = 1 : flash = blank ,devices=3",
         [](const SimSettings& s) {
             // Unit settings are kept as raw key and value in text order, spaces trimmed, and add
             // nothing to the bench's faults, even for a refuse.
             return s.faults.empty() && s.unitSettings.size() == 2 && s.unitSettings[0].unit == 3 &&
                    s.unitSettings[0].key == "refuse" && s.unitSettings[0].value == "0x05" &&
                    s.unitSettings[1].unit == 1 && s.unitSettings[1].key == "flash" &&
                    s.unitSettings[1].value == "blank";
         }},
        {"fail-send=0x09.1@2",
         [](const SimSettings& s) {
             // code 0x09, part 1, on the second time it is sent.
             const FaultTarget& t = s.faults.at(0).target;
             return s.faults.at(0).kind == FaultKind::kFailSend &&
                    t.kind == FaultTargetKind::kCommand && t.code == 0x09 && t.part == 1 &&
                    t.occurrence == 2;
         }},
        {"refuse=26,busy-forever=0x2A@*",
         [](const SimSettings& s) {
             // A bare code is read as hex (26 is 0x26) with part -1 and occurrence 1; @* stores
             // occurrence 0.
             return s.faults.size() == 2 && s.faults[0].target.code == 0x26 &&
                    s.faults[0].target.part == -1 && s.faults[0].target.occurrence == 1 &&
                    s.faults[1].target.occurrence == 0;
         }},
        {"fail-send=block@100,fail-read=raw@3,unplug=write@7,fail-read=read@2,unplug=switch",
         [](const SimSettings& s) {
             // Faults keep the order they are written in, each with its own target kind.
             return s.faults.size() == 5 && s.faults[0].target.kind == FaultTargetKind::kBlock &&
                    s.faults[0].target.occurrence == 100 &&
                    s.faults[1].target.kind == FaultTargetKind::kRawRead &&
                    s.faults[2].kind == FaultKind::kUnplug &&
                    s.faults[3].target.kind == FaultTargetKind::kRead &&
                    s.faults[4].target.kind == FaultTargetKind::kSwitch;
         }},
    };
    for (const GoodCase& c : cases) {
        SCOPED_TRACE(c.text);
        const SimSettingsResult result = ParseSimSettings(c.text);
        ASSERT_TRUE(result.Ok()) << result.error;
        EXPECT_TRUE(c.holds(result.settings));
    }
}

struct BadCase {
    const char* text;
    const char* message;
};

// A message only has to appear somewhere in the error, so a case may give just its distinctive
// tail.
TEST(SimSettingsParse, BadSettingsAreNamed) {
    // Values just past a range are rejected (busy and latency 1001, devices 0 and 33, attach-after
    // 600001, unit 0 and 33); each fault kind accepts only some targets; bench-wide keys such as
    // attach-after, chip, clock and devices are refused inside a unit; a unit's own value is
    // checked and named as unit=N:key; a unit past the bench is refused whichever comes first,
    // judged by the last devices given.
    const BadCase cases[] = {
        {"colour=red", "unknown simulator setting \"colour\""},
        {"busy", "simulator setting \"busy\" needs a value"},
        {"version=0001", "bad value \"0001\" for simulator setting \"version\""},
        {"version=0001000G", "for simulator setting \"version\""},
        {"variant=256", "for simulator setting \"variant\""},
        {"security=5A5A5", "for simulator setting \"security\""},
        {"options=", "for simulator setting \"options\""},
        {"options=123", "for simulator setting \"options\""},
        {"password=4701825", "for simulator setting \"password\""},
        {"password=4701825A", "for simulator setting \"password\""},
        {"checkdata=0x100000000", "for simulator setting \"checkdata\""},
        {"busy=-1", "for simulator setting \"busy\""},
        {"busy=1001", "for simulator setting \"busy\""},
        {"devices=0", "for simulator setting \"devices\""},
        {"attach-after=600001", "for simulator setting \"attach-after\""},
        {"attach-every=-1", "for simulator setting \"attach-every\""},
        {"chip=KR99", "for simulator setting \"chip\""},
        {"usb-serial=a;b", "for simulator setting \"usb-serial\""},
        {"unit=2:attach-after=10", "the attach-after is a setting of the whole bench"},
        {"unit=2:chip=KR32M3x", "the chip is a setting of the whole bench"},
        {"devices=33",
         "bad value \"33\" for simulator setting \"devices\": expected a number 1 to 32"},
        {"flash=full", "for simulator setting \"flash\""},
        {"user-mode=yes", "for simulator setting \"user-mode\""},
        {"product=2E7B", "for simulator setting \"product\""},
        {"switch-cmd=AA55", "for simulator setting \"switch-cmd\""},
        {"locked=maybe", "for simulator setting \"locked\""},
        {"fail-send=read@1", "for simulator setting \"fail-send\""},
        {"fail-read=block@1", "for simulator setting \"fail-read\""},
        {"refuse=write@3", "for simulator setting \"refuse\""},
        {"bad-header=switch", "for simulator setting \"bad-header\""},
        {"fail-send=0x123", "for simulator setting \"fail-send\""},
        {"fail-send=0x09.x", "for simulator setting \"fail-send\""},
        {"fail-send=0x09@0", "for simulator setting \"fail-send\""},
        {"fail-send=block@*", "for simulator setting \"fail-send\""},
        {"unplug=", "for simulator setting \"unplug\""},
        {"busy=2,bogus=1", "unknown simulator setting \"bogus\""},
        {"latency=1001", "for simulator setting \"latency\""},
        {"latency=-1", "for simulator setting \"latency\""},
        {"latency=0.5", "for simulator setting \"latency\""},
        {"unit=2", "bad value \"2\" for simulator setting \"unit\""},
        {"unit=2:refuse", "for simulator setting \"unit\""},
        {"unit=0:refuse=0x05", "for simulator setting \"unit\""},
        {"unit=33:refuse=0x05", "for simulator setting \"unit\""},
        {"clock=slow", "bad value \"slow\" for simulator setting \"clock\": expected real or fast"},
        {"devices=2,unit=2:clock=fast", "\"unit=2:clock\": the clock is a setting of the whole"},
        {"unit=x:refuse=0x05", "for simulator setting \"unit\""},
        {"unit=refuse=0x05:2", "for simulator setting \"unit\""},
        {"unit=2:refuse=write@1,devices=2", "for simulator setting \"unit=2:refuse\""},
        {"devices=2,unit=2:busy=1001", "for simulator setting \"unit=2:busy\""},
        {"devices=2,unit=2:colour=red", "unknown simulator setting \"unit=2:colour\""},
        {"devices=2,unit=2:unit=1:busy=1", "unknown simulator setting \"unit=2:unit\""},
        {"devices=2,unit=1:devices=3", "simulator setting \"unit=1:devices\""},
        // A unit beyond the bench, wherever devices is given, and whatever the unit sets.
        {"unit=2:refuse=0x05", "\"unit=2:refuse\" is for unit 2, but the bench has 1 device"},
        {"unit=3:flash=blank,devices=2", "\"unit=3:flash\" is for unit 3, but the bench has 2"},
        {"devices=4,unit=4:busy=1,devices=3", "\"unit=4:busy\" is for unit 4"},
    };
    for (const BadCase& c : cases) {
        SCOPED_TRACE(c.text);
        const SimSettingsResult result = ParseSimSettings(c.text);
        ASSERT_FALSE(result.Ok());
        EXPECT_NE(result.error.find(c.message), std::string::npos) << result.error;
    }
}

struct ChipCase {
    const char* text;
    int row;
    const char* message;  // empty: fits
};

// Parsing accepts each text alone; the fit to a row is checked afterwards, and an empty answer
// means it fits.
TEST(SimSettingsParse, SettingsMustFitTheChip) {
    // options and own must have exactly the chip's count of bytes; xtal, locked and security need
    // the chip to have those bits; a unit's settings are checked too and named with their unit.
    const ChipCase cases[] = {
        {"options=0011223344556677", 0, ""},
        {"options=001122334455667788", 0, "KR8M631 has 8 code option bytes"},
        {"options=00112233445566778899AABBCCDDEEFF", 15, ""},
        {"options=00", 9, "KR32M31 has no code option bytes"},
        {"own=00112233445566778899AABBCCDDEEFF", 0, ""},
        {"own=0011223344556677", 6, ""},
        {"own=0011223344556677", 0, "KR8M631 has 16 own bytes"},
        {"own=00", 12, "KR8M864B has 0 own bytes"},
        {"xtal=0x10", 8, "KR8M396D has no X'tal bits"},
        {"locked=1", 15, ""},
        {"locked=1", 16, "KR8M879 has no code security bits"},
        {"security=5A5A", 13, ""},
        {"security=5A5A", 0, "simulator setting \"security\""},
        {"devices=2,unit=2:security=5A5A", 13, ""},
        {"devices=2,unit=2:security=5A5A", 0, "simulator setting \"unit=2:security\""},
        {"devices=3,unit=3:own=00", 0, "\"unit=3:own\": KR8M631 has 16 own bytes"},
    };
    for (const ChipCase& c : cases) {
        SCOPED_TRACE(c.text);
        const SimSettingsResult result = ParseSimSettings(c.text);
        ASSERT_TRUE(result.Ok()) << result.error;
        const std::string problem = CheckSimSettingsForChip(result.settings, c.row);
        if (*c.message == '\0') {
            EXPECT_EQ(problem, "");
        } else {
            EXPECT_NE(problem.find(c.message), std::string::npos) << problem;
        }
    }
    // Default settings still get a problem back for row 20.
    EXPECT_NE(CheckSimSettingsForChip({}, 20), "");
}

// Each unit gets the bench's settings with its own over them; the bench's faults hit every unit,
// a unit's own faults only that unit.
TEST(SimSettingsParse, UnitSettingsApplyToTheirUnitOnly) {
    // The bench gives busy=2, refuse=0x01 and, last, latency=5; unit 2 sets busy twice around a
    // fail-send; unit 3 sets flash and latency.
    const SimSettingsResult parsed = ParseSimSettings(
        "devices=3,busy=2,refuse=0x01,unit=2:busy=5,unit=2:fail-send=0x06,unit=2:busy=7,"
        "unit=3:flash=blank,unit=3:latency=20,latency=5");
    ASSERT_TRUE(parsed.Ok()) << parsed.error;
    // SettingsForUnit counts from 0 while unit= counts from 1, so index 1 is unit=2.
    const SimSettings first = SettingsForUnit(parsed.settings, 0);
    const SimSettings second = SettingsForUnit(parsed.settings, 1);
    const SimSettings third = SettingsForUnit(parsed.settings, 2);

    EXPECT_EQ(first.busyPolls, 2);
    EXPECT_EQ(second.busyPolls, 7) << "a unit's repeated key overrides, as the bench's does";
    EXPECT_EQ(third.busyPolls, 2);
    // flash is kUsed when nothing sets it.
    EXPECT_EQ(first.flash, InitialFlash::kUsed);
    EXPECT_EQ(third.flash, InitialFlash::kBlank);
    EXPECT_EQ(first.latencyMs, 5);
    EXPECT_EQ(third.latencyMs, 20) << "a unit's setting wins over the bench's given after it";

    ASSERT_EQ(first.faults.size(), 1u);
    // Unit 2 gets the bench's refuse first and then its own fail-send.
    ASSERT_EQ(second.faults.size(), 2u);
    EXPECT_EQ(third.faults.size(), 1u);
    EXPECT_EQ(second.faults[0].kind, FaultKind::kRefuse);
    EXPECT_EQ(second.faults[1].kind, FaultKind::kFailSend);
    EXPECT_EQ(second.faults[1].target.code, 0x06);
    // Merged settings no longer carry unit entries, and every unit keeps the bench's device count.
    for (const SimSettings* unit : {&first, &second, &third}) {
        EXPECT_TRUE(unit->unitSettings.empty());
        EXPECT_EQ(unit->devices, 3);
    }
}

// ---- The chip a bench without SETTINGS builds for an image ----

struct VersionCase {
    int row;
    std::array<uint8_t, 4> stamp;  // written at the row's version address; all zero: none
    std::array<uint8_t, 4> reported;
};

TEST(ChipForImage, VersionFollowsTheImageStamp) {
    // A stamp with the row's version ID is reported as is, byte 2 included; an unstamped or
    // foreign stamp falls back to the row's own version with variant 0; an unsupported variant is
    // reported as 0; 32-bit rows ignore the image and report their own versions.
    const VersionCase cases[] = {
        {0, {0x00, 0x01, 0x00, 0x01}, {0x00, 0x01, 0x00, 0x01}},
        {0, {0x00, 0x00, 0x00, 0x7F}, {0x00, 0x01, 0x00, 0x00}},  // unstamped
        {0, {0x00, 0x02, 0x00, 0x00}, {0x00, 0x01, 0x00, 0x00}},  // another chip's image
        {2, {0x00, 0x03, 0x05, 0x00}, {0x00, 0x03, 0x05, 0x00}},
        {8, {0x00, 0x09, 0x33, 0x01}, {0x00, 0x09, 0x33, 0x01}},
        {15, {0x00, 0x0B, 0x33, 0x01}, {0x00, 0x0B, 0x33, 0x00}},  // only variant 0 programs
        {16, {0x00, 0x0C, 0x00, 0x02}, {0x00, 0x0C, 0x00, 0x00}},
        {9, {0x00, 0x00, 0x00, 0x00}, {0x20, 0x01, 0x00, 0x03}},
        {11, {0x00, 0x00, 0x00, 0x00}, {0x20, 0x01, 0x00, 0x01}},
    };
    for (const VersionCase& c : cases) {
        SCOPED_TRACE(std::string(g_targetChips[c.row].name));
        // A blank image with only the four stamp bytes at the version address: a byte address on
        // 8051 rows, twice the word address on the others.
        std::vector<uint8_t> image(262144, 0xFF);
        const TargetChip& chip = g_targetChips[c.row];
        const int address = g_familyParams[chip.baseFamily].versionWordAddress;
        const size_t at =
            static_cast<size_t>(chip.familyType == kFamily8051 ? address : 2 * address);
        std::copy(c.stamp.begin(), c.stamp.end(), image.begin() + static_cast<long>(at));
        EXPECT_EQ(VersionForImage(c.row, image.data(), image.size()), c.reported);
    }
}

TEST(ChipForImage, GeometryOfEachKindOfChip) {
    struct Case {
        int row;
        Dialect dialect;
        int ownBytes;
        int flashSize;
        int optionPageOffset;
        int optionSize;
    };
    const Case cases[] = {
        {0, Dialect::kShort, 16, 0x4000, -1, 8},      {6, Dialect::kPolled, 8, 0x7400, -1, 8},
        {8, Dialect::kShort, 16, 0x2000, 0x1E00, 16}, {12, Dialect::kShort, 0, 0x8000, 0x7E00, 16},
        {16, Dialect::kShort, 0, 0x4000, -1, 32},     {18, Dialect::kWide, 0, 0x40000, -1, 0},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(std::string(g_targetChips[c.row].name));
        // Default settings, so the geometry comes from the row alone.
        const ChipModel model = MakeChipModel(c.row, {});
        EXPECT_EQ(model.dialect, c.dialect);
        EXPECT_EQ(model.ownBytes, c.ownBytes);
        EXPECT_EQ(model.flashSize, c.flashSize);
        EXPECT_EQ(model.optionPageOffset, c.optionPageOffset);
        EXPECT_EQ(model.optionSize, c.optionSize);
    }
    // A variant past the last record keeps the base record's geometry.
    EXPECT_EQ(FamilyFor(19, {0x00, 0x0B, 0x00, 0x01}), 22);
    // FamilyFor gives a record index: row 0 stamped with variant 1 uses record 1.
    EXPECT_EQ(FamilyFor(0, {0x00, 0x01, 0x00, 0x01}), 1);
    // Row 9 with its own default version uses record 12.
    EXPECT_EQ(FamilyFor(9, {0x20, 0x01, 0x00, 0x03}), 12);
}

}  // namespace
}  // namespace dorvel::sim
