#pragma once

#include <string>
#include <vector>

#include "records/unit_record.h"

namespace dorvel {

// One failing line and how often it was seen, within its kind: "failure" (the unit or the
// fixture), "stop" (the operator, or the station stopped) or "refusal" (before the session).
struct ParetoRow {
    std::string kind;
    std::string line;  // ParetoLine of the record's failing line
    int count = 0;
    double share = 0.0;       // of the records of its kind
    double cumulative = 0.0;  // this row's share and those of the rows above it, of its kind
};

// Every failing line counted: the failures first, then the stops, then the refusals; within a
// kind the most frequent first, the earliest seen first of equal ones.
std::vector<ParetoRow> FailurePareto(const std::vector<UnitRecord>& records);

}  // namespace dorvel
