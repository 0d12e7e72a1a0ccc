// Which routine, version rule and flow each session kind gets: data, so that a new chip is a
// new row here rather than a new routine.
#include "isp/session_entry.h"

namespace dorvel {
namespace {

inline constexpr int kAnyRow = -1;

const SessionKindRule g_sessionKindRules[] = {
    {0, CommonEntry, VersionCompare::kFourBytes, ProgramWithXtalCheck, true},
    {1, CommonEntry, VersionCompare::kFourBytes, ProgramKeepOptionWord, true},
    {2, CommonEntry, VersionCompare::kFourBytes, nullptr, true},
    {3, CommonEntry, VersionCompare::kFourBytes, ProgramWithXtalCheck, true},
    {4, CommonEntry, VersionCompare::kFourBytes, ProgramKeepOptionWord, true},
    {5, CommonEntry, VersionCompare::kFourBytes, nullptr, true},
    {6, TouchPanelEntry, VersionCompare::kFourBytes, nullptr, true},
    {7, CommonEntry, VersionCompare::kFourBytes, ProgramKeepOptionWord, true},
    {8, CommonEntry, VersionCompare::kTwoBytes, nullptr, true},
    {9, Entry32Bit, VersionCompare::kFourBytes, nullptr, true},
    {10, CommonEntry, VersionCompare::kTwoBytes, nullptr, false},
    {11, CommonEntry, VersionCompare::kTwoBytesAtByte, nullptr, false},
};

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
    {8, 8, 0, ProgramNoOption},
    {8, 8, 1, ProgramOptionPage},
    {8, 15, 0, ProgramOptionPage},
    {8, 19, 0, ProgramOptionPage},
    {9, kAnyRow, 0, Program32Bit},
    {10, kAnyRow, 0, Program64Byte8Bit},
    {11, kAnyRow, 0, Program8051},
};

}  // namespace

const SessionKindRule* SessionKindRuleFor(int sessionKind) {
    for (const SessionKindRule& rule : g_sessionKindRules) {
        if (rule.kind == sessionKind) {
            return &rule;
        }
    }
    return nullptr;
}

SessionRoutine SessionRoutineFor(int sessionKind) {
    const SessionKindRule* rule = SessionKindRuleFor(sessionKind);
    return rule != nullptr ? rule->routine : nullptr;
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
