/*
 * Holds the erase and security traits of each 32-bit chip row and maps code security levels to the
 * 16-bit word kept in bytes 2 and 3 of the extra version. Levels 1 and 2 give the same word on
 * every row, while levels 0 and 3 come from the row's traits.
 */
#include "isp/session_security.h"

#include "isp/chip_table.h"

namespace dorvel {
namespace {

// row, erases, before erase, after verify, by session, keeps unchanged, refuses CS3, CS0, CS3
const Chip32Traits g_chip32Traits[] = {
    {kRowKR32M31, true, false, true, false, false, true, 0xFFFF, 0x55AA},
    {kRowKR32M51, true, false, true, false, false, true, 0xFFFF, 0x55AA},
    {kRowKR32M71, true, false, true, false, false, true, 0xFFFF, 0x55AA},
    {kRowKR32M82, false, false, true, false, true, true, 0x0000, 0x55AA},
    {kRowKR32M32B, false, false, false, true, false, true, 0x0000, 0x55AA},
    {kRowKR32M40, true, true, false, false, false, false, 0xFFFF, 0xC3C3},
    {kRowKR32M60, true, true, false, false, false, false, 0xFFFF, 0xC3C3},
};

}  // namespace

// Linear search over the rows in the table above; a row not found falls back to the first entry.
const Chip32Traits& Chip32TraitsOf(int row) {
    for (const Chip32Traits& traits : g_chip32Traits) {
        if (traits.row == row) {
            return traits;
        }
    }
    return g_chip32Traits[0];
}

// Example: KR32M82 at level 0 gives 0x0000, KR32M40 at level 3 gives 0xC3C3, and level 5 on any
// row gives 0x55AA.
uint16_t SecurityWord(int row, int level) {
    const Chip32Traits& traits = Chip32TraitsOf(row);
    switch (level) {
        case 0:
            return traits.level0Word;
        case 1:
            return kSecurityLevel1Word;
        case 2:
            return kSecurityLevel2Word;
        case 3:
            return traits.level3Word;
        default:
            return kSecurityCs3Word;
    }
}

uint16_t ExtraSecurityWord(const uint8_t extra[4]) {
    // Extra bytes 0xAA, 0x55 give 0x55AA.
    return static_cast<uint16_t>(extra[2] | (extra[3] << 8));
}

void SetExtraSecurityWord(uint8_t extra[4], uint16_t word) {
    extra[2] = static_cast<uint8_t>(word & 0xFF);
    extra[3] = static_cast<uint8_t>(word >> 8);
}

}  // namespace dorvel
