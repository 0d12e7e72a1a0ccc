#include "records/yield_groups.h"

#include <algorithm>
#include <cctype>
#include <map>
#include <set>
#include <string_view>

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

// Text order, but a run of digits compares as its number: port 1-1.10 comes after 1-1.9, so that a
// gang's sockets stand in the order of the fixture. Times, written with leading zeros, keep theirs.
// A run of digits without its leading zeros.
std::string_view Number(std::string_view digits) {
    const size_t first = digits.find_first_not_of('0');
    return first == std::string_view::npos ? std::string_view() : digits.substr(first);
}

// Negative, zero or positive as a comes before, with or after b, digit runs by their value.
int NaturalCompare(std::string_view a, std::string_view b) {
    size_t i = 0;
    size_t j = 0;
    const auto digit = [](char c) { return std::isdigit(static_cast<unsigned char>(c)) != 0; };
    while (i < a.size() && j < b.size()) {
        if (!digit(a[i]) || !digit(b[j])) {
            if (a[i] != b[j]) {
                return a[i] < b[j] ? -1 : 1;
            }
            ++i;
            ++j;
            continue;
        }
        const size_t iEnd = std::min(a.find_first_not_of("0123456789", i), a.size());
        const size_t jEnd = std::min(b.find_first_not_of("0123456789", j), b.size());
        const std::string_view x = Number(a.substr(i, iEnd - i));
        const std::string_view y = Number(b.substr(j, jEnd - j));
        if (x.size() != y.size()) {
            return x.size() < y.size() ? -1 : 1;
        }
        if (const int order = x.compare(y); order != 0) {
            return order;
        }
        i = iEnd;
        j = jEnd;
    }
    return static_cast<int>(a.size() - i) - static_cast<int>(b.size() - j);
}

// Text order, but a run of digits compares as its number: port 1-1.10 comes after 1-1.9, so that a
// gang's sockets stand in the order of the fixture. Times, written with leading zeros, keep
// theirs. Texts of equal value but other digits ("1-1.2", "1-1.02") stay apart, in text order.
bool NaturalLess(const std::string& a, const std::string& b) {
    const int order = NaturalCompare(a, b);
    return order != 0 ? order < 0 : a < b;
}

struct ValuesLess {
    bool operator()(const std::vector<std::string>& a, const std::vector<std::string>& b) const {
        return std::lexicographical_compare(a.begin(), a.end(), b.begin(), b.end(), NaturalLess);
    }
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

std::vector<std::string> GroupByNames() {
    std::vector<std::string> all;
    for (const Grouping& grouping : kGroupings) {
        all.emplace_back(grouping.name);
    }
    return all;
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
    std::map<std::vector<std::string>, Tally, ValuesLess> groups;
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
