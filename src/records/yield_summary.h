#pragma once

#include <string>
#include <vector>

#include "records/unit_record.h"

namespace dorvel {

// How one chip, firmware and station is yielding.
struct YieldRow {
    std::string chip;
    std::string firmware;
    std::string station;
    int units = 0;  // sessions with a result; one still "started" is counted in none
    int passed = 0;
    int failed = 0;
    // Of the units with a serial, the share that passed at their first session; units without a
    // serial cannot be told apart, so each of their sessions counts as a first one.
    double firstPassYield = 0.0;
    std::string commonFailingLine;  // the most frequent; the earliest seen of equal ones
    int commonFailingCount = 0;
};

// One row per chip, firmware and station, in that order; the records oldest first.
std::vector<YieldRow> SummarizeYield(const std::vector<UnitRecord>& records);

}  // namespace dorvel
