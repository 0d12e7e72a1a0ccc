/*
 * Holds the fixed chip tables and the lookups over them. A name is looked up in g_chipNames and
 * gives a row of g_targetChips. That row's baseFamily, plus a variant a session learns, picks a
 * record in g_familyParams, and its timingIndex picks a record in g_sessionTimings. Sessions copy
 * a row and change only the copy through SelectActiveFamily. The static_asserts stop the build
 * when an array's length drifts from its count in the header.
 */
#include "isp/chip_table.h"

#include <cstring>
#include <iterator>

namespace dorvel {

// clang-format off
const TargetChip g_targetChips[] = {
    // name, family type, VID, PID, version ID, version bytes 2 and 3, base family, active family,
    // timing, session kind, report size
    {"KR8M631", 0, 0x2E7B, 0x7300, {0x00, 0x01}, 0x00, 0x00, 0, 0, 0, 0, 8},
    {"KR8M674", 0, 0x2E7B, 0x7400, {0x00, 0x02}, 0x00, 0x00, 2, 0, 2, 1, 8},
    {"KR8M338", 0, 0x2E7B, 0x7500, {0x00, 0x03}, 0x00, 0x00, 4, 0, 3, 2, 8},
    {"KR8M631B", 0, 0x2E7B, 0x7600, {0x00, 0x04}, 0x00, 0x00, 5, 0, 0, 3, 8},
    {"KR8M674B", 0, 0x2E7B, 0x7700, {0x00, 0x05}, 0x00, 0x00, 6, 0, 2, 4, 8},
    {"KR8M338B", 0, 0x2E7B, 0x7500, {0x00, 0x06}, 0x00, 0x00, 7, 0, 3, 5, 8},
    {"KR8M734", 0, 0x2E7B, 0x75F0, {0x00, 0x07}, 0x00, 0x00, 8, 0, 4, 6, 8},
    {"KR8M674C", 0, 0x2E7B, 0x7700, {0x00, 0x08}, 0x00, 0x00, 9, 0, 2, 7, 8},
    {"KR8M396D", 0, 0x2E7B, 0x7800, {0x00, 0x09}, 0x00, 0x00, 10, 0, 2, 8, 8},
    {"KR32M31", 1, 0x2E7B, 0x7900, {0x20, 0x01}, 0x00, 0x03, 12, 0, 2, 9, 64},
    {"KR32M51", 1, 0x2E7B, 0x7900, {0x20, 0x01}, 0x00, 0x02, 13, 0, 2, 9, 64},
    {"KR32M71", 1, 0x2E7B, 0x7900, {0x20, 0x01}, 0x00, 0x01, 14, 0, 2, 9, 64},
    {"KR8M864B", 0, 0x2E7B, 0x7B00, {0x00, 0x0A}, 0x00, 0x00, 15, 0, 0, 10, 64},
    {"KR32M82", 1, 0x2E7B, 0x7010, {0x20, 0x02}, 0x00, 0x00, 16, 0, 5, 9, 64},
    {"KR32M32B", 1, 0x2E7B, 0x7040, {0x20, 0x03}, 0x00, 0x00, 17, 0, 5, 9, 64},
    {"KR8M396F", 0, 0x2E7B, 0x7050, {0x00, 0x0B}, 0x00, 0x00, 18, 0, 2, 8, 8},
    {"KR8M879", 2, 0x2E7B, 0x7110, {0x00, 0x0C}, 0x00, 0x00, 19, 0, 6, 11, 64},
    {"KR32M40", 1, 0x2E7B, 0x7120, {0x20, 0x04}, 0x00, 0x00, 20, 0, 2, 9, 64},
    {"KR32M60", 1, 0x2E7B, 0x7140, {0x20, 0x05}, 0x00, 0x00, 21, 0, 2, 9, 64},
    {"VZL470F", 0, 0x2E7B, 0x7050, {0x00, 0x0B}, 0x00, 0x00, 22, 0, 2, 8, 8},
};

// Indexed by a row's baseFamily plus the variant given to SelectActiveFamily. Records 1, 3 and 11
// come after a base record and serve as its variant 1. For example, KR8M674 has base 2, so variant
// 1 uses record 3, whose blank checksum is 0xD31F where record 2 has 0xD21F. Record 11 repeats
// record 10 field for field.
const FamilyParams g_familyParams[] = {
    // version word address, word-sum span, byte-sum count, code option word address, security mask,
    // erase wait repeat, X'tal mask, blank checksum, erase count, program blocks, erase start
    {0x200C, 0x5100, 0x4000, 0x27FC, 0x42, 10239, 0x30, 0xB0B0, 64, 2046, 0},  // 0 KR8M631
    {0x200C, 0x5100, 0x3F00, 0x27FC, 0x42, 10239, 0x30, 0xB1B0, 63, 2014, 0},  // 1
    {0xF8C, 0x2900, 0x1F00, 0x13FC, 0x02, 0, 0x30, 0xD21F, 31, 990, 0},  // 2 KR8M674
    {0xF8C, 0x2900, 0x1E00, 0x13FC, 0x02, 0, 0x30, 0xD31F, 30, 958, 0},  // 3
    {0x288C, 0x6100, 0x5000, 0x2FFC, 0x02, 12287, 0x30, 0xA138, 80, 2558, 0},  // 4 KR8M338
    {0x200C, 0x5100, 0x3F00, 0x27FC, 0x42, 10239, 0x30, 0xB1B0, 63, 2014, 0},  // 5 KR8M631B
    {0xF8C, 0x2900, 0x1E00, 0x13FC, 0x02, 0, 0x30, 0xD31F, 30, 958, 0},  // 6 KR8M674B
    {0x288C, 0x6100, 0x5000, 0x2FFC, 0x02, 12287, 0x30, 0xA138, 80, 2558, 0},  // 7 KR8M338B
    {0x3A8C, 0x8100, 0x7400, 0x3FFC, 0x02, 16383, 0xE0, 0x8542, 116, 3711, 0},  // 8 KR8M734
    {0xF8C, 0x2900, 0x1E00, 0x13FC, 0x02, 0, 0x30, 0xD31F, 30, 958, 0},  // 9 KR8M674C
    {0xD10, 0x2100, 0x1A00, 0xFFC, 0x02, 0, 0x00, 0xD69D, 12, 830, 0},  // 10 KR8M396D
    {0xD10, 0x2100, 0x1A00, 0xFFC, 0x02, 0, 0x00, 0xD69D, 12, 830, 0},  // 11
    {0x0, 0x10000, 0x200, 0x0, 0x00, 2, 0x00, 0x8000, 64, 1024, 0},  // 12 KR32M31
    {0x0, 0x8000, 0x100, 0x0, 0x00, 1, 0x00, 0xC000, 32, 512, 0},  // 13 KR32M51
    {0x0, 0x4000, 0x100, 0x0, 0x00, 1, 0x00, 0xE000, 16, 256, 0},  // 14 KR32M71
    {0x3C10, 0x8100, 0x7600, 0x3FFC, 0x02, 16383, 0x30, 0x7ACC, 58, 472, 0},  // 15 KR8M864B
    {0x7801, 0x7800, 0xF0, 0x0, 0x00, 0, 0x00, 0x8000, 480, 480, 0},  // 16 KR32M82
    {0x0, 0x10000, 0x200, 0x0, 0x00, 0, 0x00, 0x8000, 1024, 1024, 0},  // 17 KR32M32B
    {0xD10, 0x2100, 0x1A00, 0xFFC, 0x02, 0, 0x00, 0xD69D, 12, 830, 0},  // 18 KR8M396F
    {0x3404, 0x4000, 0x3400, 0x3FFB, 0x02, 0, 0x00, 0xD000, 208, 208, 0},  // 19 KR8M879
    {0xD10, 0x20000, 0x400, 0x0, 0x00, 0, 0x00, 0x0000, 128, 2048, 0},  // 20 KR32M40
    {0xD10, 0x40000, 0x800, 0x0, 0x00, 0, 0x00, 0x0000, 256, 4096, 0},  // 21 KR32M60
    {0xD10, 0x2100, 0x1A00, 0xFFC, 0x02, 0, 0x00, 0xD69D, 12, 830, 0},  // 22 VZL470F
};

// Indexed by a row's timingIndex, which runs 0 to 6 in the table above. KR8M396D, for example, has
// timing 2 and so gets the pair {11, 1}.
const SessionTiming g_sessionTimings[] = {
    {17, 1},
    {50, 1},
    {11, 1},
    {30, 1},
    {38, 1},
    {11, 8},
    {11, 16},
};

// Most lookup names differ from the row names. KR8M631 is not itself a lookup name; its row 0 is
// reached through names such as KR8M454. Several names share a row, and together the entries reach
// every row from 0 to 19.
const ChipNameEntry g_chipNames[] = {
    {"KR8M454", 0},
    {"KR8M704", 0},
    {"KR8M966", 0},
    {"KR8M349", 0},
    {"KR8M374", 0},
    {"KR8M848", 0},
    {"KR8M896", 1},
    {"KR8M819", 1},
    {"KR8M519", 1},
    {"KR8M388", 2},
    {"KR8M744", 2},
    {"KR8M728", 2},
    {"KR8M454B", 3},
    {"KR8M704B", 3},
    {"KR8M966B", 3},
    {"KR8M349B", 3},
    {"KR8M374B", 3},
    {"KR8M848B", 3},
    {"KR8M896B", 4},
    {"KR8M359B", 4},
    {"KR8M819B", 4},
    {"KR8M519B", 4},
    {"KR8M728B", 5},
    {"KR8M360", 6},
    {"KR8M674C", 7},
    {"KR8M396D", 8},
    {"KR32M3x", 9},
    {"KR32M5x", 10},
    {"KR32M7x", 11},
    {"KR8M864B", 12},
    {"KR8M546B", 12},
    {"KR8M371B", 12},
    {"KR8M392B", 12},
    {"KR32M8x", 13},
    {"KR32M3xB", 14},
    {"KR8M396F", 15},
    {"KR8M879", 16},
    {"KR32M40", 17},
    {"KR32M60", 18},
    {"VZL470F", 19},
};
// clang-format on

static_assert(std::size(g_targetChips) == kTargetChipCount, "one entry per chip row");
// Adding or removing a record without changing the matching count in the header stops the build
// here.
static_assert(std::size(g_familyParams) == kFamilyParamsCount, "one entry per family record");
static_assert(std::size(g_sessionTimings) == kSessionTimingCount, "one entry per timing");
static_assert(std::size(g_chipNames) == kChipNameCount, "one entry per chip name");

// A linear strcmp over all 40 names, where case matters: "kr8m396d" finds nothing. A null name
// returns none before strcmp is reached.
std::optional<int> LookUpChipRow(const char* chipName) {
    if (chipName == nullptr) {
        return std::nullopt;
    }
    for (const ChipNameEntry& entry : g_chipNames) {
        if (std::strcmp(entry.name, chipName) == 0) {
            return entry.row;
        }
    }
    return std::nullopt;
}

// Row 0 doubles as the fallback, so here an unknown name looks the same as a name that really maps
// to row 0, such as KR8M454. Only LookUpChipRow keeps those two cases apart.
int FindChipRow(const char* chipName) {
    return LookUpChipRow(chipName).value_or(0);
}

// The sum is formed in int, so even variant 255 cannot wrap before the check. For example,
// KR32M82's base 16 plus variant 6 gives record 22, which exists. Variant 7 gives 23, past the
// last record, and leaves the row unchanged.
bool SelectActiveFamily(TargetChip& row, uint8_t variant) {
    const int family = row.baseFamily + variant;
    if (family >= kFamilyParamsCount) {
        return false;
    }
    // family is below 23 here, so the narrowing to uint8_t keeps its value.
    row.activeFamily = static_cast<uint8_t>(family);
    return true;
}

}  // namespace dorvel
