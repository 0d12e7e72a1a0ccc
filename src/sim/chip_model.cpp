/*
 * Builds a simulated chip's model for a chip-table row. FamilyFor picks the family parameters from
 * the base family plus the version's variant byte. The session kind's traits set the dialect, the
 * addressing and the option storage. SetOptionStore then places the options and grows flash to
 * hold them. VersionForImage gives the version a chip reports for a given image, and
 * DefaultSwitchCommand gives the row's switch report.
 */
#include "sim/chip_model.h"

#include <algorithm>
#include <cstring>

#include "isp/chip_table.h"

namespace dorvel::sim {
namespace {

constexpr int kCodeOptionBytes = 8;
constexpr int kOptionBlockBytes = 16;
constexpr int kOptionBlock8051Bytes = 32;
constexpr int kFlash8051Bytes = 0x4000;
// Every row's switch report starts from this; only one row changes a byte.
constexpr std::array<uint8_t, 8> kSwitchCommand = {0xAA, 0x55, 0xA5, 0x5A, 0xFF, 0x00, 0x33, 0xCC};

const SessionKindTraits& TraitsOf(int row) {
    return *SessionKindTraitsOf(g_targetChips[row].sessionKind);
}

bool VersionByTwoBytes(const SessionKindTraits& traits) {
    return traits.compare != VersionCompare::kFourBytes;
}

int OwnBytesOf(const TargetChip& chip, Dialect dialect) {
    if (dialect == Dialect::kPolled) {
        return 8;  // the touch panel's program data starts at word 4
    }
    // Below these bytes CmdProgram refuses to start and EraseMain leaves cells alone.
    return dialect == Dialect::kShort && chip.reportSize == 8 ? 16 : 0;  // else word 8, or 0
}

void SetOptionStore(ChipModel& model, OptionStore store, const FamilyParams& family) {
    model.optionStore = store;
    switch (store) {
        case OptionStore::kNone:
            break;
        case OptionStore::kCodeOptions:
            model.optionSize = kCodeOptionBytes;
            // The code options live in the loader's own array; the image holds them at twice their
            // word address.
            model.imageOptionOffset = 2 * family.codeOptionWordAddress;
            model.securityByte = 6;
            break;
        case OptionStore::kOptionPage: {
            // Rounded down to a page start with 256-word pages: word 0x1F80 gives page word
            // 0x1F00, page bytes 0x3E00 up to 0x4000, and the 16 option bytes at 0x3FF0.
            const int pageWord = family.codeOptionWordAddress & ~(kOptionPageWords - 1);
            model.optionPageOffset = 2 * pageWord;
            model.optionPageSize = 2 * kOptionPageWords;
            model.optionSize = kOptionBlockBytes;
            model.optionOffset = model.optionPageOffset + model.optionPageSize - kOptionBlockBytes;
            model.imageOptionOffset = model.optionOffset;
            model.securityByte = 14;
            model.flashSize =
                std::max(model.flashSize, model.optionPageOffset + model.optionPageSize);
            break;
        }
        case OptionStore::kOptionBlock:
            // Flash is at least 0x4000 bytes, and the 32 option bytes are its last, from 0x3FE0
            // when flash is exactly that size.
            model.flashSize = std::max(model.flashSize, kFlash8051Bytes);
            model.optionSize = kOptionBlock8051Bytes;
            model.optionOffset = model.flashSize - kOptionBlock8051Bytes;
            model.imageOptionOffset = model.optionOffset;
            break;
    }
}

// The variant a chip reports when the host checks only bytes 0-1 against the image: the
// image's own when the row has a flow for it, else 0.
uint8_t ProgrammableVariant(int row, uint8_t imageVariant) {
    const bool programmable = FlowFor(g_targetChips[row].sessionKind, row, imageVariant) != nullptr;
    return programmable ? imageVariant : 0;
}

}  // namespace

int FamilyFor(int row, const std::array<uint8_t, 4>& version) {
    const TargetChip& chip = g_targetChips[row];
    // 32-bit chips carry their variant in byte 2, the others in byte 3. A sum past the parameter
    // table falls back to the base family: base 5 with variant 2 gives 7 only if the table has
    // more than 7 entries.
    const int variant = chip.familyType == kFamily32Bit ? version[2] : version[3];
    const int family = chip.baseFamily + variant;
    return family < kFamilyParamsCount ? family : chip.baseFamily;
}

ChipModel MakeChipModel(int row, const std::array<uint8_t, 4>& version) {
    const TargetChip& chip = g_targetChips[row];
    const SessionKindTraits& traits = TraitsOf(row);
    ChipModel model;
    model.row = row;
    model.family = FamilyFor(row, version);
    const FamilyParams& family = g_familyParams[model.family];
    model.dialect = traits.dialect;
    model.reportSize = chip.reportSize;
    model.blockSize = chip.reportSize;
    // Word-addressed chips take addresses in 2-byte words, which CmdProgram, CmdChecksum and
    // EraseArea scale by.
    model.addressScale = traits.byteAddressed ? 1 : 2;
    model.ownBytes = OwnBytesOf(chip, traits.dialect);
    model.sum = traits.dialect == Dialect::kWide ? SumKind::kWordSum : SumKind::kByteSum;
    model.verifySpan = model.sum == SumKind::kWordSum ? family.wordSumSpan : family.byteSumCount;
    // Flash starts as the verified span; SetOptionStore, run last, can only grow it.
    model.flashSize = model.verifySpan;
    model.blankChecksum = family.blankChecksum;
    model.eraseStart = family.eraseStart;
    model.eraseCount = family.eraseCount;
    model.programBlocks = family.programBlocks;
    model.securityMask = static_cast<uint8_t>(family.securityMask);
    model.xtalMask = static_cast<uint8_t>(family.xtalMask);
    model.erasedSecurityWord = row == kRowKR32M82 || row == kRowKR32M32B ? 0x0000 : 0xFFFF;
    model.switchCommand = DefaultSwitchCommand(row);
    SetOptionStore(model, traits.optionStore, family);
    return model;
}

std::array<uint8_t, 4> VersionForImage(int row, const uint8_t* image, size_t imageSize) {
    const TargetChip& chip = g_targetChips[row];
    std::array<uint8_t, 4> version = {chip.versionId[0], chip.versionId[1], 0, 0};
    if (chip.familyType == kFamily32Bit) {
        version[2] = chip.versionByte2;
        version[3] = chip.versionByte3;
        return version;
    }
    const SessionKindTraits& traits = TraitsOf(row);
    const int address = g_familyParams[chip.baseFamily].versionWordAddress;
    // The stamp needs four bytes at the version word, counted in bytes for byte-addressed chips
    // and in words otherwise.
    const size_t offset = static_cast<size_t>(traits.byteAddressed ? address : 2 * address);
    if (image == nullptr || offset + 4 > imageSize || image[offset] != chip.versionId[0] ||
        image[offset + 1] != chip.versionId[1]) {
        return version;  // unstamped or built for another chip: variant 0
    }
    version[2] = image[offset + 2];
    // When the host compares only bytes 0 and 1, a variant with no flow for this row is reported
    // as 0.
    version[3] =
        VersionByTwoBytes(traits) ? ProgrammableVariant(row, image[offset + 3]) : image[offset + 3];
    return version;
}

std::array<uint8_t, 8> DefaultSwitchCommand(int row) {
    std::array<uint8_t, 8> command = kSwitchCommand;
    if (row == kRowKR8M734) {
        command[7] = 0x81;
    }
    return command;
}

}  // namespace dorvel::sim
