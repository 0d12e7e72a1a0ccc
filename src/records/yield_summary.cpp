/*
 * Groups the finished records by chip, firmware and station, and counts each group's passes,
 * failures, first-pass yield and most frequent failing line. A first loop fills one Tally per
 * group, in a map ordered by the tuple, so the rows come out by chip, then firmware, then station.
 * A second loop turns each Tally into its row. A serial's first session is the first of its
 * records met in the loop, so the result depends on the records coming oldest first.
 */
#include "records/yield_summary.h"

#include <map>
#include <set>
#include <tuple>

namespace dorvel {

std::vector<YieldRow> SummarizeYield(const std::vector<UnitRecord>& records) {
    using Group = std::tuple<std::string, std::string, std::string>;
    struct Tally {
        YieldRow row;
        int firstSessions = 0;
        int firstPassed = 0;
        std::set<std::string> serialsSeen;
        std::vector<std::string> lineOrder;
        std::map<std::string, int> lineCounts;
    };
    std::map<Group, Tally> groups;
    for (const UnitRecord& record : records) {
        const bool passed = record.result == kResultPassed;
        // Any result other than passed or failed, "started" included, is left out of every count.
        if (!passed && record.result != kResultFailed) {
            continue;
        }
        Tally& tally = groups[{record.chip, record.firmware, record.station}];
        tally.row.chip = record.chip;
        tally.row.firmware = record.firmware;
        tally.row.station = record.station;
        ++tally.row.units;
        ++(passed ? tally.row.passed : tally.row.failed);
        // insert reports true only for a serial new to the group, so serial A failing and then
        // passing counts one first session and no first pass.
        const bool first = record.serial.empty() || tally.serialsSeen.insert(record.serial).second;
        if (first) {
            ++tally.firstSessions;
            tally.firstPassed += passed ? 1 : 0;
        }
        if (!passed && !record.failingLine.empty()) {
            // The old count is 0 only at a line's first sighting, so lineOrder keeps the order in
            // which lines first appeared.
            if (tally.lineCounts[record.failingLine]++ == 0) {
                tally.lineOrder.push_back(record.failingLine);
            }
        }
    }
    std::vector<YieldRow> rows;
    for (auto& [group, tally] : groups) {
        if (tally.firstSessions > 0) {
            tally.row.firstPassYield =
                static_cast<double>(tally.firstPassed) / static_cast<double>(tally.firstSessions);
        }
        for (const std::string& line : tally.lineOrder) {
            // With the strict >, a line ties with an earlier one without replacing it: X and Y
            // both seen twice, X first, keep X.
            if (tally.lineCounts[line] > tally.row.commonFailingCount) {
                tally.row.commonFailingLine = line;
                tally.row.commonFailingCount = tally.lineCounts[line];
            }
        }
        rows.push_back(std::move(tally.row));
    }
    return rows;
}

}  // namespace dorvel
