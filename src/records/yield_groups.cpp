#include "records/yield_groups.h"

#include <map>
#include <set>

#include "records/unit_outcome.h"

namespace dorvel {
namespace {

struct Grouping {
    GroupBy by;
    const char* name;
};

constexpr Grouping kGroupings[] = {
    {GroupBy::kPort, "port"},         {GroupBy::kStation, "station"}, {GroupBy::kChip, "chip"},
    {GroupBy::kFirmware, "firmware"}, {GroupBy::kHour, "hour"},       {GroupBy::kDay, "day"},
};

struct Tally {
    GroupYield row;
    int firstJudged = 0;
    int firstPassed = 0;
    std::set<std::string> serialsJudged;
};

std::optional<double> Share(int part, int whole) {
    if (whole <= 0) {
        return std::nullopt;
    }
    return static_cast<double>(part) / static_cast<double>(whole);
}

void Count(Tally& tally, const UnitRecord& record, UnitOutcome outcome) {
    ++tally.row.units;
    switch (outcome) {
        case UnitOutcome::kStopped:
            ++tally.row.stopped;
            return;
        case UnitOutcome::kRefused:
            ++tally.row.refused;
            return;
        default:
            break;
    }
    const bool passed = outcome == UnitOutcome::kPassed;
    ++(passed ? tally.row.passed : tally.row.failed);
    if (record.serial.empty() || tally.serialsJudged.insert(record.serial).second) {
        ++tally.firstJudged;
        tally.firstPassed += passed ? 1 : 0;
    }
}

}  // namespace

const std::vector<std::string>& GroupByNames() {
    static const std::vector<std::string> names = [] {
        std::vector<std::string> all;
        for (const Grouping& grouping : kGroupings) {
            all.emplace_back(grouping.name);
        }
        return all;
    }();
    return names;
}

std::optional<GroupBy> GroupByNamed(const std::string& name) {
    for (const Grouping& grouping : kGroupings) {
        if (name == grouping.name) {
            return grouping.by;
        }
    }
    return std::nullopt;
}

const char* GroupByName(GroupBy by) {
    for (const Grouping& grouping : kGroupings) {
        if (grouping.by == by) {
            return grouping.name;
        }
    }
    return "";
}

std::string GroupValue(const UnitRecord& record, GroupBy by) {
    switch (by) {
        case GroupBy::kPort:
            return record.port;
        case GroupBy::kStation:
            return record.station;
        case GroupBy::kChip:
            return record.chip;
        case GroupBy::kFirmware:
            return record.firmware;
        case GroupBy::kHour:
            return record.timeUtc.size() >= 13 ? record.timeUtc.substr(0, 13) + ":00Z"
                                               : record.timeUtc;
        case GroupBy::kDay:
            return record.timeUtc.substr(0, 10);
    }
    return {};
}

std::vector<GroupYield> YieldBy(const std::vector<UnitRecord>& records,
                                const std::vector<GroupBy>& groupings) {
    std::map<std::vector<std::string>, Tally> groups;
    for (const UnitRecord& record : records) {
        const UnitOutcome outcome = OutcomeOf(record);
        if (outcome == UnitOutcome::kUnfinished) {
            continue;
        }
        std::vector<std::string> values;
        for (GroupBy by : groupings) {
            values.push_back(GroupValue(record, by));
        }
        Tally& tally = groups[values];
        tally.row.values = values;
        Count(tally, record, outcome);
    }
    std::vector<GroupYield> rows;
    for (auto& [values, tally] : groups) {
        tally.row.yield = Share(tally.row.passed, tally.row.passed + tally.row.failed);
        tally.row.firstPassYield = Share(tally.firstPassed, tally.firstJudged);
        rows.push_back(std::move(tally.row));
    }
    return rows;
}

}  // namespace dorvel
