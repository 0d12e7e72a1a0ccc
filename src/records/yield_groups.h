#pragma once

#include <optional>
#include <string>
#include <vector>

#include "records/unit_record.h"

namespace dorvel {

// What a yield table is grouped by: a record's field, or the UTC hour or day it started in.
enum class GroupBy { kPort, kStation, kChip, kFirmware, kHour, kDay };

// "port", "station", "chip", "firmware", "hour", "day": the names the user gives and the
// documents' keys.
std::vector<std::string> GroupByNames();
std::optional<GroupBy> GroupByNamed(const std::string& name);
const char* GroupByName(GroupBy by);

// A record's value for one grouping: "2026-03-01T08:00Z" for an hour, "2026-03-01" for a day.
std::string GroupValue(const UnitRecord& record, GroupBy by);

// How one group of records is yielding. The units stopped by the operator or refused before
// their session are counted apart and left out of both yields.
struct GroupYield {
    std::vector<std::string> values;  // one for each grouping, in the order asked
    int units = 0;                    // records with a result; one still "started" is none
    int passed = 0;
    int failed = 0;
    int stopped = 0;
    int refused = 0;
    // passed / (passed + failed); none when no unit of the group was judged.
    std::optional<double> yield;
    // Of the units with a serial, the share that passed at their first judged session; a unit
    // without a serial cannot be told apart, so each of its sessions counts as a first one.
    std::optional<double> firstPassYield;
};

// One row per combination of values that occurs, in the values' order, numbers in them by their
// value (port 1-1.10 after 1-1.9; times are in time order); the records oldest first.
std::vector<GroupYield> YieldBy(const std::vector<UnitRecord>& records,
                                const std::vector<GroupBy>& groupings);

}  // namespace dorvel
