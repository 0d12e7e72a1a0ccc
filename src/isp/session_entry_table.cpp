// Which routine, command set, option store, version rule and flow each session kind gets: data,
// so that a new chip is a new row here rather than a new routine.
#include <iterator>

#include "isp/chip_table.h"
#include "isp/session_entry.h"
#include "isp/session_kind.h"

namespace dorvel {

namespace {

using D = CommandDialect;
using S = OptionStore;
using V = VersionCompare;

}  // namespace

// clang-format off
const SessionKindTraits g_sessionKinds[] = {
    // kind, routine, command set, option store, version compare, byte addresses,
    // flow of an unstamped image, a missing flow logged
    {0, CommonEntry, D::kShort, S::kCodeOptions, V::kFourBytes, false, ProgramWithXtalCheck, true},
    {1, CommonEntry, D::kShort, S::kCodeOptions, V::kFourBytes, false, ProgramKeepOptionWord, true},
    {2, CommonEntry, D::kShort, S::kCodeOptions, V::kFourBytes, false, nullptr, true},
    {3, CommonEntry, D::kShort, S::kCodeOptions, V::kFourBytes, false, ProgramWithXtalCheck, true},
    {4, CommonEntry, D::kShort, S::kCodeOptions, V::kFourBytes, false, ProgramKeepOptionWord, true},
    {5, CommonEntry, D::kShort, S::kCodeOptions, V::kFourBytes, false, nullptr, true},
    {6, TouchPanelEntry, D::kPolled, S::kCodeOptions, V::kFourBytes, false, nullptr, true},
    {7, CommonEntry, D::kShort, S::kCodeOptions, V::kFourBytes, false, ProgramKeepOptionWord, true},
    {8, CommonEntry, D::kShort, S::kOptionPage, V::kTwoBytes, false, nullptr, true},
    {9, Entry32Bit, D::kWide, S::kNone, V::kFourBytes, true, nullptr, true},
    {10, CommonEntry, D::kShort, S::kOptionPage, V::kTwoBytes, false, nullptr, false},
    {11, CommonEntry, D::kShort, S::kOptionBlock, V::kTwoBytesAtByte, true, nullptr, false},
};
// clang-format on
static_assert(std::size(g_sessionKinds) == kSessionKindCount, "one row per session kind");

namespace {

inline constexpr int kAnyRow = -1;

struct FlowChoice {
    int kind;
    int row;  // kAnyRow: every row of the kind
    uint8_t variant;
    SessionFlow flow;
};

const FlowChoice g_flowChoices[] = {
    {0, kAnyRow, 0, ProgramWithXtalCheck},
    {0, kAnyRow, 1, ProgramWithXtalCheck},
    {1, kAnyRow, 0, ProgramKeepOptionWord},
    {1, kAnyRow, 1, ProgramKeepOptionWordPlain},
    {2, kAnyRow, 0, ProgramWithXtalCheck},
    {3, kAnyRow, 0, ProgramWithXtalCheck},
    {4, kAnyRow, 0, ProgramKeepOptionWordPlain},
    {5, kAnyRow, 0, ProgramWithXtalCheck},
    {6, kAnyRow, 0, ProgramTouchPanel},
    {7, kAnyRow, 0, ProgramKeepOptionWordPlain},
    {8, kRowKR8M396D, 0, ProgramNoOption},
    {8, kRowKR8M396D, 1, ProgramOptionPage},
    {8, kRowKR8M396F, 0, ProgramOptionPage},
    {8, kRowVZL470F, 0, ProgramOptionPage},
    {9, kAnyRow, 0, Program32Bit},
    {10, kAnyRow, 0, Program64Byte8Bit},
    {11, kAnyRow, 0, Program8051},
};

}  // namespace

const SessionKindTraits* SessionKindTraitsOf(int sessionKind) {
    if (sessionKind < 0 || sessionKind >= kSessionKindCount) {
        return nullptr;
    }
    return &g_sessionKinds[sessionKind];
}

SessionRoutine SessionRoutineFor(int sessionKind) {
    const SessionKindTraits* traits = SessionKindTraitsOf(sessionKind);
    return traits != nullptr ? traits->routine : nullptr;
}

SessionFlow FlowFor(int sessionKind, int row, uint8_t variant) {
    for (const FlowChoice& choice : g_flowChoices) {
        if (choice.kind == sessionKind && (choice.row == kAnyRow || choice.row == row) &&
            choice.variant == variant) {
            return choice.flow;
        }
    }
    return nullptr;
}

}  // namespace dorvel
