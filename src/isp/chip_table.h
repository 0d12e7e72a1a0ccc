#pragma once

#include <cstdint>
#include <optional>

namespace dorvel {

enum FamilyType : int32_t { kFamily8Bit = 0, kFamily32Bit = 1, kFamily8051 = 2 };

// One chip row. The table itself never changes; a session works on its own copy
// (IspSession::m_chip), whose version bytes 2 and 3 and active family it fills in as it learns
// them.
struct TargetChip {
    const char* name;
    int32_t familyType;
    uint16_t vid;
    uint16_t pid;
    uint8_t versionId[2];
    uint8_t versionByte2;  // the table: what a 32-bit chip must report; a session: what it did
    uint8_t versionByte3;
    uint8_t baseFamily;
    uint8_t activeFamily;  // the table: 0; a session: the family record it selected
    int32_t timingIndex;
    int32_t sessionKind;
    int32_t reportSize;
};

struct FamilyParams {
    int32_t versionWordAddress;
    int32_t wordSumSpan;
    int32_t byteSumCount;
    int32_t codeOptionWordAddress;
    uint16_t securityMask;
    uint16_t eraseWaitRepeat;
    uint16_t xtalMask;
    uint16_t blankChecksum;
    uint16_t eraseCount;
    uint16_t programBlocks;
    uint16_t eraseStart;
};

struct SessionTiming {
    int32_t eraseStepWait;
    int32_t blockWait;
};

struct ChipNameEntry {
    const char* name;
    int32_t row;
};

inline constexpr int kTargetChipCount = 20;

// The rows of g_targetChips, for the code and the tests that name one.
enum ChipRow : int32_t {
    kRowKR8M631 = 0,
    kRowKR8M674 = 1,
    kRowKR8M338 = 2,
    kRowKR8M631B = 3,
    kRowKR8M674B = 4,
    kRowKR8M338B = 5,
    kRowKR8M734 = 6,  // the touch-panel chip, the only one on the polled command set
    kRowKR8M674C = 7,
    kRowKR8M396D = 8,
    kRowKR32M31 = 9,
    kRowKR32M51 = 10,
    kRowKR32M71 = 11,
    kRowKR8M864B = 12,
    kRowKR32M82 = 13,
    kRowKR32M32B = 14,
    kRowKR8M396F = 15,
    kRowKR8M879 = 16,
    kRowKR32M40 = 17,
    kRowKR32M60 = 18,
    kRowVZL470F = 19,
};
static_assert(kRowVZL470F + 1 == kTargetChipCount, "a name for every row");

inline constexpr int kFamilyParamsCount = 23;
inline constexpr int kSessionTimingCount = 7;
inline constexpr int kChipNameCount = 40;

extern const TargetChip g_targetChips[kTargetChipCount];
extern const FamilyParams g_familyParams[kFamilyParamsCount];
extern const SessionTiming g_sessionTimings[kSessionTimingCount];
extern const ChipNameEntry g_chipNames[kChipNameCount];

// Row of the first exact, case-sensitive match in g_chipNames; none when no name matches.
std::optional<int> LookUpChipRow(const char* chipName);
// The same, with row 0 standing for a name that matches none.
int FindChipRow(const char* chipName);

// Sets activeFamily of a session's copy of a row to baseFamily + variant when that names a
// record; false (row unchanged) when it would point past the last record, which a session
// reports as a version failure.
bool SelectActiveFamily(TargetChip& row, uint8_t variant);

}  // namespace dorvel
