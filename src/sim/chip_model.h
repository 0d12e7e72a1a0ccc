#pragma once

#include <array>
#include <cstddef>
#include <cstdint>

#include "isp/session_kind.h"

namespace dorvel::sim {

// The command set and the option store of a chip come from its session kind (isp/session_kind.h).
using Dialect = CommandDialect;
using OptionStore = ::dorvel::OptionStore;

enum class SumKind { kByteSum, kWordSum };

// Everything a simulated boot loader needs to know about its chip, worked out from the chip row
// and the family record that its firmware version selects. Offsets are image offsets: two bytes
// per flash word on 8-bit chips, so they can be compared with the host's image directly.
struct ChipModel {
    int row = 0;
    int family = 0;
    Dialect dialect = Dialect::kShort;
    int reportSize = 8;    // payload bytes of every feature report
    int blockSize = 8;     // payload bytes of one raw program block
    int addressScale = 2;  // image bytes per address unit of Enable Erase/Program, Check Sum At
    int ownBytes = 0;      // [0, ownBytes): the chip's own, never erased or programmed
    int flashSize = 0;
    int verifySpan = 0;  // [0, verifySpan): what Get Check Sum covers
    SumKind sum = SumKind::kByteSum;
    uint16_t blankChecksum = 0;
    uint16_t eraseStart = 0;
    uint16_t eraseCount = 0;
    uint16_t programBlocks = 0;
    OptionStore optionStore = OptionStore::kNone;
    int optionSize = 0;         // bytes Get Code Option can read
    int optionOffset = -1;      // flash offset of the option bytes (option page, 8051 block)
    int imageOptionOffset = 0;  // where the image carries the option bytes
    int optionPageOffset = -1;  // flash offset of the erasable option page, -1 when none
    int optionPageSize = 0;
    int securityByte = 6;      // option byte holding the security bits
    uint8_t securityMask = 0;  // bits set: code security off
    uint8_t xtalMask = 0;
    uint16_t erasedSecurityWord = 0xFFFF;    // 32-bit: the word a code-option erase leaves
    std::array<uint8_t, 8> switchCommand{};  // what the product's user-mode firmware expects
};

inline constexpr int kOptionPageWords = 256;

// The family record a chip of this row uses with the given firmware version: base + byte 3
// (32-bit rows: + byte 2); the base record when that names no record.
int FamilyFor(int row, const std::array<uint8_t, 4>& version);

ChipModel MakeChipModel(int row, const std::array<uint8_t, 4>& version);

// The firmware version a chip built for this image reports: the image's own stamp when it
// belongs to the row (and names a variant the row can program), else the row's version ID with
// variant 0. 32-bit rows report the row's version bytes.
std::array<uint8_t, 4> VersionForImage(int row, const uint8_t* image, size_t imageSize);

// The default user-mode switch report of a row (last byte 0x81 for the touch-panel chip).
std::array<uint8_t, 8> DefaultSwitchCommand(int row);

}  // namespace dorvel::sim
