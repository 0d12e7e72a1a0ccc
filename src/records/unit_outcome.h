#pragma once

#include <string>

#include "records/unit_record.h"

namespace dorvel {

// How a record counts in the reports. A unit the operator stopped, or one refused before its
// session (no serial, no record could be kept), says nothing of the unit or the fixture: it is
// kept apart from the failures and out of the yield.
enum class UnitOutcome { kPassed, kFailed, kStopped, kRefused, kUnfinished };

UnitOutcome OutcomeOf(const UnitRecord& record);

// "failure", "stop" or "refusal", as the reports name the kinds of failing lines.
const char* FailureKindName(UnitOutcome outcome);

// A failing line as the reports count it: the session's total time, which differs from unit to
// unit, is left out so that one cause is one line.
std::string ParetoLine(const std::string& failingLine);

}  // namespace dorvel
