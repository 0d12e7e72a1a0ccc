// The chip tables as the chips are: every value written out here, not worked out from the
// tables, so that an edit of a table (which the host's flows, the simulated boot loaders and the
// tests' fake device all read, and so could not catch) shows up as a difference here.

#include <gtest/gtest.h>

#include <cstring>
#include <string>

#include "isp/chip_table.h"
#include "isp/session_kind.h"

namespace dorvel {
namespace {

// One expected chip row, field for field as in TargetChip except activeFamily, which every stored
// row must hold as 0 and which is checked on its own.
struct ChipGolden {
    const char* name;
    // 0, 1 or 2 in the rows below; chip_table_test matches these to kFamily8Bit, kFamily32Bit and
    // kFamily8051.
    int32_t familyType;
    uint16_t vid;
    uint16_t pid;
    uint8_t versionId[2];
    uint8_t versionByte2;
    uint8_t versionByte3;
    uint8_t baseFamily;
    int32_t timingIndex;
    int32_t sessionKind;
    // 8 or 64 in every row, which chip_table_test also requires.
    int32_t reportSize;
};

// clang-format off
const ChipGolden kChips[] = {
    {"KR8M631", 0, 0x2E7B, 0x7300, {0x00, 0x01}, 0x00, 0x00, 0, 0, 0, 8},
    {"KR8M674", 0, 0x2E7B, 0x7400, {0x00, 0x02}, 0x00, 0x00, 2, 2, 1, 8},
    {"KR8M338", 0, 0x2E7B, 0x7500, {0x00, 0x03}, 0x00, 0x00, 4, 3, 2, 8},
    {"KR8M631B", 0, 0x2E7B, 0x7600, {0x00, 0x04}, 0x00, 0x00, 5, 0, 3, 8},
    {"KR8M674B", 0, 0x2E7B, 0x7700, {0x00, 0x05}, 0x00, 0x00, 6, 2, 4, 8},
    {"KR8M338B", 0, 0x2E7B, 0x7500, {0x00, 0x06}, 0x00, 0x00, 7, 3, 5, 8},
    {"KR8M734", 0, 0x2E7B, 0x75F0, {0x00, 0x07}, 0x00, 0x00, 8, 4, 6, 8},
    {"KR8M674C", 0, 0x2E7B, 0x7700, {0x00, 0x08}, 0x00, 0x00, 9, 2, 7, 8},
    {"KR8M396D", 0, 0x2E7B, 0x7800, {0x00, 0x09}, 0x00, 0x00, 10, 2, 8, 8},
    {"KR32M31", 1, 0x2E7B, 0x7900, {0x20, 0x01}, 0x00, 0x03, 12, 2, 9, 64},
    {"KR32M51", 1, 0x2E7B, 0x7900, {0x20, 0x01}, 0x00, 0x02, 13, 2, 9, 64},
    {"KR32M71", 1, 0x2E7B, 0x7900, {0x20, 0x01}, 0x00, 0x01, 14, 2, 9, 64},
    {"KR8M864B", 0, 0x2E7B, 0x7B00, {0x00, 0x0A}, 0x00, 0x00, 15, 0, 10, 64},
    {"KR32M82", 1, 0x2E7B, 0x7010, {0x20, 0x02}, 0x00, 0x00, 16, 5, 9, 64},
    {"KR32M32B", 1, 0x2E7B, 0x7040, {0x20, 0x03}, 0x00, 0x00, 17, 5, 9, 64},
    {"KR8M396F", 0, 0x2E7B, 0x7050, {0x00, 0x0B}, 0x00, 0x00, 18, 2, 8, 8},
    {"KR8M879", 2, 0x2E7B, 0x7110, {0x00, 0x0C}, 0x00, 0x00, 19, 6, 11, 64},
    {"KR32M40", 1, 0x2E7B, 0x7120, {0x20, 0x04}, 0x00, 0x00, 20, 2, 9, 64},
    {"KR32M60", 1, 0x2E7B, 0x7140, {0x20, 0x05}, 0x00, 0x00, 21, 2, 9, 64},
    {"VZL470F", 0, 0x2E7B, 0x7050, {0x00, 0x0B}, 0x00, 0x00, 22, 2, 8, 8},
};

// Expected family records in index order, the trailing comment giving the index. Several records
// hold equal values (1 and 5; 3, 6 and 9; 4 and 7; 10, 11, 18 and 22), yet each is compared at its
// own index, so merging or reordering them fails here.
const FamilyParams kFamilies[] = {
        {0x200C, 0x5100, 0x4000, 0x27FC, 0x42, 10239, 0x30, 0xB0B0, 64, 2046, 0},  // 0
        {0x200C, 0x5100, 0x3F00, 0x27FC, 0x42, 10239, 0x30, 0xB1B0, 63, 2014, 0},  // 1
        {0xF8C, 0x2900, 0x1F00, 0x13FC, 0x02, 0, 0x30, 0xD21F, 31, 990, 0},  // 2
        {0xF8C, 0x2900, 0x1E00, 0x13FC, 0x02, 0, 0x30, 0xD31F, 30, 958, 0},  // 3
        {0x288C, 0x6100, 0x5000, 0x2FFC, 0x02, 12287, 0x30, 0xA138, 80, 2558, 0},  // 4
        {0x200C, 0x5100, 0x3F00, 0x27FC, 0x42, 10239, 0x30, 0xB1B0, 63, 2014, 0},  // 5
        {0xF8C, 0x2900, 0x1E00, 0x13FC, 0x02, 0, 0x30, 0xD31F, 30, 958, 0},  // 6
        {0x288C, 0x6100, 0x5000, 0x2FFC, 0x02, 12287, 0x30, 0xA138, 80, 2558, 0},  // 7
        {0x3A8C, 0x8100, 0x7400, 0x3FFC, 0x02, 16383, 0xE0, 0x8542, 116, 3711, 0},  // 8
        {0xF8C, 0x2900, 0x1E00, 0x13FC, 0x02, 0, 0x30, 0xD31F, 30, 958, 0},  // 9
        {0xD10, 0x2100, 0x1A00, 0xFFC, 0x02, 0, 0x00, 0xD69D, 12, 830, 0},  // 10
        {0xD10, 0x2100, 0x1A00, 0xFFC, 0x02, 0, 0x00, 0xD69D, 12, 830, 0},  // 11
        {0x0, 0x10000, 0x200, 0x0, 0x00, 2, 0x00, 0x8000, 64, 1024, 0},  // 12
        {0x0, 0x8000, 0x100, 0x0, 0x00, 1, 0x00, 0xC000, 32, 512, 0},  // 13
        {0x0, 0x4000, 0x100, 0x0, 0x00, 1, 0x00, 0xE000, 16, 256, 0},  // 14
        {0x3C10, 0x8100, 0x7600, 0x3FFC, 0x02, 16383, 0x30, 0x7ACC, 58, 472, 0},  // 15
        {0x7801, 0x7800, 0xF0, 0x0, 0x00, 0, 0x00, 0x8000, 480, 480, 0},  // 16
        {0x0, 0x10000, 0x200, 0x0, 0x00, 0, 0x00, 0x8000, 1024, 1024, 0},  // 17
        {0xD10, 0x2100, 0x1A00, 0xFFC, 0x02, 0, 0x00, 0xD69D, 12, 830, 0},  // 18
        {0x3404, 0x4000, 0x3400, 0x3FFB, 0x02, 0, 0x00, 0xD000, 208, 208, 0},  // 19
        {0xD10, 0x20000, 0x400, 0x0, 0x00, 0, 0x00, 0x0000, 128, 2048, 0},  // 20
        {0xD10, 0x40000, 0x800, 0x0, 0x00, 0, 0x00, 0x0000, 256, 4096, 0},  // 21
        {0xD10, 0x2100, 0x1A00, 0xFFC, 0x02, 0, 0x00, 0xD69D, 12, 830, 0},  // 22
};
// clang-format on

TEST(ChipTableGolden, EveryChipRowHoldsItsChipsValues) {
    // Checked first so the loop below can index kChips and g_targetChips alike up to
    // kTargetChipCount; a row added to or dropped from the table without the same change here
    // stops the test.
    ASSERT_EQ(std::size(kChips), static_cast<size_t>(kTargetChipCount));
    for (int row = 0; row < kTargetChipCount; ++row) {
        const ChipGolden& want = kChips[row];
        const TargetChip& got = g_targetChips[row];
        // Each failure in this pass is reported with the chip's name.
        SCOPED_TRACE(want.name);
        // Compares the text, not the pointers.
        EXPECT_STREQ(got.name, want.name);
        EXPECT_EQ(got.familyType, want.familyType);
        EXPECT_EQ(got.vid, want.vid);
        EXPECT_EQ(got.pid, want.pid);
        EXPECT_EQ(got.versionId[0], want.versionId[0]);
        EXPECT_EQ(got.versionId[1], want.versionId[1]);
        EXPECT_EQ(got.versionByte2, want.versionByte2);
        EXPECT_EQ(got.versionByte3, want.versionByte3);
        EXPECT_EQ(got.baseFamily, want.baseFamily);
        // Every stored row must hold activeFamily 0; the tests select a variant only on copies of
        // rows.
        EXPECT_EQ(got.activeFamily, 0);
        EXPECT_EQ(got.timingIndex, want.timingIndex);
        EXPECT_EQ(got.sessionKind, want.sessionKind);
        EXPECT_EQ(got.reportSize, want.reportSize);
    }
}

TEST(ChipTableGolden, EveryFamilyRecordHoldsItsValues) {
    // As above, the counts must match before the loop indexes both arrays.
    ASSERT_EQ(std::size(kFamilies), static_cast<size_t>(kFamilyParamsCount));
    for (int index = 0; index < kFamilyParamsCount; ++index) {
        const FamilyParams& want = kFamilies[index];
        const FamilyParams& got = g_familyParams[index];
        // Family records carry no name, so failures name the index instead.
        SCOPED_TRACE("family " + std::to_string(index));
        EXPECT_EQ(got.versionWordAddress, want.versionWordAddress);
        EXPECT_EQ(got.wordSumSpan, want.wordSumSpan);
        EXPECT_EQ(got.byteSumCount, want.byteSumCount);
        EXPECT_EQ(got.codeOptionWordAddress, want.codeOptionWordAddress);
        EXPECT_EQ(got.securityMask, want.securityMask);
        EXPECT_EQ(got.eraseWaitRepeat, want.eraseWaitRepeat);
        EXPECT_EQ(got.xtalMask, want.xtalMask);
        EXPECT_EQ(got.blankChecksum, want.blankChecksum);
        EXPECT_EQ(got.eraseCount, want.eraseCount);
        EXPECT_EQ(got.programBlocks, want.programBlocks);
        EXPECT_EQ(got.eraseStart, want.eraseStart);
    }
}

TEST(ChipTableGolden, SessionTimingsHoldTheirWaits) {
    // Expected {eraseStepWait, blockWait} per timing index, in order; a chip row's timingIndex
    // must fall inside this table, and index 6 is also spot-checked in chip_table_test.
    const SessionTiming want[] = {{17, 1}, {50, 1}, {11, 1}, {30, 1}, {38, 1}, {11, 8}, {11, 16}};
    ASSERT_EQ(std::size(want), static_cast<size_t>(kSessionTimingCount));
    for (int index = 0; index < kSessionTimingCount; ++index) {
        // The index streamed after each check names the failing entry, since this loop sets no
        // SCOPED_TRACE.
        EXPECT_EQ(g_sessionTimings[index].eraseStepWait, want[index].eraseStepWait) << index;
        EXPECT_EQ(g_sessionTimings[index].blockWait, want[index].blockWait) << index;
    }
}

// The names code uses for rows must be the rows of those chips.
TEST(ChipTableGolden, NamedRowsAreTheirChips) {
    // Pairs each named row constant with the chip it must point at, so the check goes through the
    // constant rather than through the position, as the first test does.
    const struct {
        ChipRow row;
        const char* name;
    } named[] = {
        {kRowKR8M631, "KR8M631"},   {kRowKR8M674, "KR8M674"},   {kRowKR8M338, "KR8M338"},
        {kRowKR8M631B, "KR8M631B"}, {kRowKR8M674B, "KR8M674B"}, {kRowKR8M338B, "KR8M338B"},
        {kRowKR8M734, "KR8M734"},   {kRowKR8M674C, "KR8M674C"}, {kRowKR8M396D, "KR8M396D"},
        {kRowKR32M31, "KR32M31"},   {kRowKR32M51, "KR32M51"},   {kRowKR32M71, "KR32M71"},
        {kRowKR8M864B, "KR8M864B"}, {kRowKR32M82, "KR32M82"},   {kRowKR32M32B, "KR32M32B"},
        {kRowKR8M396F, "KR8M396F"}, {kRowKR8M879, "KR8M879"},   {kRowKR32M40, "KR32M40"},
        {kRowKR32M60, "KR32M60"},   {kRowVZL470F, "VZL470F"},
    };
    for (const auto& each : named) {
        // A constant left unchanged after rows are reordered would name another chip's row and
        // fail here.
        EXPECT_STREQ(g_targetChips[each.row].name, each.name);
    }
}

// Expected traits of one session kind; unstampedFlow is a bool here because only whether the
// traits carry that pointer is checked, not what it points to.
struct KindGolden {
    CommandDialect dialect;
    OptionStore store;
    VersionCompare compare;
    bool byteAddressed;
    bool unstampedFlow;
    bool logsMissingFlow;
};

TEST(ChipTableGolden, SessionKindsHoldTheirTraits) {
    using D = CommandDialect;
    using S = OptionStore;
    using V = VersionCompare;
    // clang-format off
    const KindGolden want[] = {
        {D::kShort,  S::kCodeOptions, V::kFourBytes,      false, true,  true},   // 0
        {D::kShort,  S::kCodeOptions, V::kFourBytes,      false, true,  true},   // 1
        {D::kShort,  S::kCodeOptions, V::kFourBytes,      false, false, true},   // 2
        {D::kShort,  S::kCodeOptions, V::kFourBytes,      false, true,  true},   // 3
        {D::kShort,  S::kCodeOptions, V::kFourBytes,      false, true,  true},   // 4
        {D::kShort,  S::kCodeOptions, V::kFourBytes,      false, false, true},   // 5
        {D::kPolled, S::kCodeOptions, V::kFourBytes,      false, false, true},   // 6 touch panel
        {D::kShort,  S::kCodeOptions, V::kFourBytes,      false, true,  true},   // 7
        {D::kShort,  S::kOptionPage,  V::kTwoBytes,       false, false, true},   // 8
        {D::kWide,   S::kNone,        V::kFourBytes,      true,  false, true},   // 9 32-bit
        {D::kShort,  S::kOptionPage,  V::kTwoBytes,       false, false, false},  // 10
        {D::kShort,  S::kOptionBlock, V::kTwoBytesAtByte, true,  false, false},  // 11 8051-type
    };
    // clang-format on
    ASSERT_EQ(std::size(want), static_cast<size_t>(kSessionKindCount));
    // Kinds run from 0 to kSessionKindCount - 1, the count having been matched to the want table
    // just above.
    for (int kind = 0; kind < kSessionKindCount; ++kind) {
        SCOPED_TRACE("kind " + std::to_string(kind));
        // Looks the kind up by number; the last two checks show the lookup returns null below 0
        // and at kSessionKindCount.
        const SessionKindTraits* got = SessionKindTraitsOf(kind);
        // ASSERT rather than EXPECT, since the checks below dereference got.
        ASSERT_NE(got, nullptr);
        // Each record must carry its own index, so the lookup hands back the record for the kind
        // asked for.
        EXPECT_EQ(got->kind, kind);
        // The routine only has to be present; which routine it is goes unchecked.
        EXPECT_NE(got->routine, nullptr);
        EXPECT_EQ(got->dialect, want[kind].dialect);
        EXPECT_EQ(got->optionStore, want[kind].store);
        EXPECT_EQ(got->compare, want[kind].compare);
        EXPECT_EQ(got->byteAddressed, want[kind].byteAddressed);
        // Only whether the pointer is set is compared.
        EXPECT_EQ(got->unstampedFlow != nullptr, want[kind].unstampedFlow);
        EXPECT_EQ(got->logsMissingFlow, want[kind].logsMissingFlow);
    }
    // The values just outside the range on either side both give null.
    EXPECT_EQ(SessionKindTraitsOf(-1), nullptr);
    EXPECT_EQ(SessionKindTraitsOf(kSessionKindCount), nullptr);
}

}  // namespace
}  // namespace dorvel
