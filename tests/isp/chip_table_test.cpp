/*
 * Checks lookups and choices made over the chip tables, beside the fixed values of the golden
 * test. It covers finding a row by name and the row-0 fallback, and picking a family variant
 * relative to a row's base family. It also covers telling rows that share a PID apart by their
 * version bytes, and the value HidLink returns for a 64-byte report size. The last test holds
 * invariants across the tables: indexes in range, family type tied to session kind and report
 * size, distinct base families and unique names.
 */
#include "isp/chip_table.h"

#include <gtest/gtest.h>

#include <set>
#include <string>

#include "hid/hid_link.h"

namespace dorvel {
namespace {

TEST(ChipTable, FindChipRowMatchesWholeNameExactly) {
    struct Case {
        const char* name;
        int row;  // -1: no name matches (FindChipRow then falls back to row 0)
    };
    // KR32M3xB shares a prefix with KR32M3x; KR8M631 is a row's own name, absent from the map.
    // A name in another case, with a space, cut short or empty must find nothing, which row 0
    // (KR8M454's own row, and the fallback) could not tell from a match.
    const Case cases[] = {
        {"KR32M3x", 9},  {"KR32M3xB", 14}, {"KR8M864B", 12}, {"KR8M392B", 12}, {"KR8M360", 6},
        {"VZL470F", 19}, {"KR8M454", 0},   {"kr8m454", -1},  {"KR8M454 ", -1}, {"KR8M45", -1},
        {"", -1},        {"KR8M631", -1},  {"KR8M674", -1},  {"KR8M674C", 7},  {nullptr, -1},
    };
    for (const Case& c : cases) {
        const char* shown = c.name != nullptr ? c.name : "(null)";
        // value_or(-1) maps "no match" onto the same -1 the case table uses, so one column serves
        // both lookups.
        EXPECT_EQ(LookUpChipRow(c.name).value_or(-1), c.row) << shown;
        // FindChipRow answers row 0 where LookUpChipRow finds nothing, which std::max(-1, 0)
        // reproduces.
        EXPECT_EQ(FindChipRow(c.name), std::max(c.row, 0)) << shown;
    }
}

TEST(ChipTable, VariantSelectsTheFollowingFamilyRecord) {
    // A copy, so selecting a variant leaves the global row's activeFamily at 0, as the golden test
    // requires.
    TargetChip row0 = g_targetChips[0];
    // Row 0's base family is 0, so variant 1 is family 1, whose byteSumCount 0x3F00 and
    // programBlocks 2014 differ from family 0's 0x4000 and 2046.
    ASSERT_TRUE(SelectActiveFamily(row0, 1));
    EXPECT_EQ(row0.activeFamily, 1);
    EXPECT_EQ(g_familyParams[row0.activeFamily].byteSumCount, 0x3F00);
    EXPECT_EQ(g_familyParams[row0.activeFamily].programBlocks, 2014);
    ASSERT_TRUE(SelectActiveFamily(row0, 0));
    EXPECT_EQ(row0.activeFamily, 0);
    EXPECT_EQ(g_familyParams[row0.activeFamily].byteSumCount, 0x4000);

    TargetChip row2 = g_targetChips[2];
    ASSERT_TRUE(SelectActiveFamily(row2, 1));
    // Row 2 (KR8M338) has base family 4, so variant 1 is 4 + 1 = 5.
    EXPECT_EQ(row2.activeFamily, 5);
}

TEST(ChipTable, VariantPastTheLastRecordIsRefused) {
    TargetChip row19 = g_targetChips[19];  // base family 22, the last record
    ASSERT_TRUE(SelectActiveFamily(row19, 0));
    EXPECT_EQ(row19.activeFamily, 22);
    // 22 + 1 = 23 is kFamilyParamsCount, one past the last record.
    EXPECT_FALSE(SelectActiveFamily(row19, 1));
    EXPECT_EQ(row19.activeFamily, 22) << "a refused variant leaves the row as it was";

    TargetChip row0 = g_targetChips[0];
    // From base 0 the variant itself is the family index: 22 is the last record, and 23 and 255
    // lie past it.
    EXPECT_TRUE(SelectActiveFamily(row0, 22));
    EXPECT_FALSE(SelectActiveFamily(row0, 23));
    EXPECT_FALSE(SelectActiveFamily(row0, 255));
    EXPECT_EQ(row0.activeFamily, 22);
}

// Rows 9 to 11 share PID and version ID; only version byte 3 tells them apart.
TEST(ChipTable, VersionBytesTellSharedPidRowsApart) {
    // Four version bytes in the order of the row fields: the two version-ID bytes, then version
    // bytes 2 and 3; only KR32M51's byte 3 is 0x02.
    const uint8_t version[4] = {0x20, 0x01, 0x00, 0x02};
    std::set<int> matching;
    for (int row = 0; row < kTargetChipCount; ++row) {
        const TargetChip& chip = g_targetChips[row];
        if (chip.versionId[0] == version[0] && chip.versionId[1] == version[1] &&
            chip.versionByte2 == version[2] && chip.versionByte3 == version[3]) {
            matching.insert(row);
        }
    }
    EXPECT_EQ(matching, std::set<int>{10});
    // Rows 9 and 10 share the PID, so the PID alone could not pick the row.
    EXPECT_EQ(g_targetChips[9].pid, g_targetChips[10].pid);
}

TEST(ChipTable, EightBitRowWithLongReports) {
    const TargetChip& row12 = g_targetChips[FindChipRow("KR8M864B")];
    EXPECT_EQ(row12.familyType, kFamily8Bit);
    EXPECT_EQ(row12.reportSize, 64);
    HidLink link;
    // For a 64-byte report size the link returns 65, the value this test pins.
    EXPECT_EQ(link.SetExpectedReportSize(row12.reportSize), 65);
}

// Invariants that a mistyped value would break.
TEST(ChipTable, RowsPointInsideTheOtherTables) {
    std::set<int> bases;
    for (const TargetChip& chip : g_targetChips) {
        SCOPED_TRACE(chip.name);
        EXPECT_EQ(chip.vid, 0x2E7B);
        EXPECT_LT(chip.baseFamily, kFamilyParamsCount);
        EXPECT_EQ(chip.activeFamily, 0);
        EXPECT_GE(chip.timingIndex, 0);
        EXPECT_LT(chip.timingIndex, kSessionTimingCount);
        EXPECT_TRUE(chip.reportSize == 8 || chip.reportSize == 64);
        // sessionKind 9 goes with the 32-bit family type and with no other type.
        EXPECT_EQ(chip.familyType == kFamily32Bit, chip.sessionKind == 9);
        EXPECT_EQ(chip.versionId[0], chip.familyType == kFamily32Bit ? 0x20 : 0x00);
        if (chip.familyType != kFamily8Bit) {
            EXPECT_EQ(chip.reportSize, 64);
        }
        if (chip.familyType != kFamily32Bit) {
            EXPECT_EQ(chip.versionByte3, 0);
        }
        bases.insert(chip.baseFamily);
    }
    // These family records are reached only as variants: no row names them as its base.
    for (int reachedOnlyAsVariant : {1, 3, 11}) {
        EXPECT_EQ(bases.count(reachedOnlyAsVariant), 0u) << reachedOnlyAsVariant;
    }
    // 20 distinct bases across the 20 rows means no two rows share a base family.
    EXPECT_EQ(bases.size(), 20u);
    std::set<std::string> names;
    for (const ChipNameEntry& entry : g_chipNames) {
        EXPECT_GE(entry.row, 0);
        EXPECT_LT(entry.row, kTargetChipCount);
        // insert reports false in .second when the name is already in the set.
        EXPECT_TRUE(names.insert(entry.name).second) << "duplicate " << entry.name;
    }
    for (const FamilyParams& family : g_familyParams) {
        // No family record may carry a nonzero eraseStart.
        EXPECT_EQ(family.eraseStart, 0);
    }
}

TEST(ChipTable, SpotValues) {
    const FamilyParams& f8 = g_familyParams[8];
    EXPECT_EQ(f8.versionWordAddress, 0x3A8C);
    EXPECT_EQ(f8.xtalMask, 0xE0);
    EXPECT_EQ(f8.blankChecksum, 0x8542);
    EXPECT_EQ(f8.eraseCount, 116);
    EXPECT_EQ(f8.programBlocks, 3711);
    const FamilyParams& f19 = g_familyParams[19];
    EXPECT_EQ(f19.codeOptionWordAddress, 0x3FFB);
    EXPECT_EQ(f19.byteSumCount, 0x3400);
    EXPECT_EQ(g_familyParams[21].wordSumSpan, 0x40000);
    EXPECT_EQ(g_familyParams[0].securityMask, 0x42);
    EXPECT_EQ(g_familyParams[12].eraseWaitRepeat, 2);
    EXPECT_EQ(g_sessionTimings[6].eraseStepWait, 11);
    EXPECT_EQ(g_sessionTimings[6].blockWait, 16);
    EXPECT_EQ(g_targetChips[6].pid, 0x75F0);
    EXPECT_EQ(g_targetChips[16].familyType, kFamily8051);
    EXPECT_EQ(g_targetChips[16].sessionKind, 11);
}

}  // namespace
}  // namespace dorvel
