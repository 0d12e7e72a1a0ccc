/*
 * Counts the records that neither passed nor stayed unfinished, grouped by outcome kind and by
 * their normalized failing line, and turns each group into Pareto rows. FailurePareto tallies in
 * one pass, keeping each line's first appearance. RowsOfKind then sorts a kind's lines by count
 * and adds the shares. Kinds are emitted in kKindOrder.
 */
#include "records/failure_pareto.h"

#include <algorithm>
#include <map>

#include "records/unit_outcome.h"

namespace dorvel {
namespace {

// Fixes the output order of the kinds; any other outcome OutcomeOf returns would be tallied but
// left out of the rows.
constexpr UnitOutcome kKindOrder[] = {UnitOutcome::kFailed, UnitOutcome::kStopped,
                                      UnitOutcome::kRefused};

// The lines of one kind, in the order first seen, with their counts.
struct KindTally {
    std::vector<std::string> order;
    std::map<std::string, int> counts;
    int total = 0;
};

std::vector<ParetoRow> RowsOfKind(const char* kind, const KindTally& tally) {
    std::vector<ParetoRow> rows;
    for (const std::string& line : tally.order) {
        rows.push_back({kind, line, tally.counts.at(line), 0.0, 0.0});
    }
    // stable_sort keeps first-seen order among equal counts: lines seen as B, A, B, C, A give B 2,
    // A 2, C 1.
    std::stable_sort(rows.begin(), rows.end(),
                     [](const ParetoRow& a, const ParetoRow& b) { return a.count > b.count; });
    int running = 0;
    for (ParetoRow& row : rows) {
        running += row.count;
        // total is above zero here, since a kind exists only once a record was counted into it;
        // counts 2, 2, 1 of 5 give cumulative 0.4, 0.8, 1.0.
        row.share = static_cast<double>(row.count) / tally.total;
        row.cumulative = static_cast<double>(running) / tally.total;
    }
    return rows;
}

}  // namespace

std::vector<ParetoRow> FailurePareto(const std::vector<UnitRecord>& records) {
    std::map<UnitOutcome, KindTally> kinds;
    for (const UnitRecord& record : records) {
        const UnitOutcome outcome = OutcomeOf(record);
        if (outcome == UnitOutcome::kPassed || outcome == UnitOutcome::kUnfinished) {
            continue;
        }
        KindTally& tally = kinds[outcome];
        const std::string line = ParetoLine(record.failingLine);
        // The post-increment tests the old count, so a line joins order only on its first
        // sighting.
        if (tally.counts[line]++ == 0) {
            tally.order.push_back(line);
        }
        ++tally.total;
    }
    std::vector<ParetoRow> rows;
    for (UnitOutcome outcome : kKindOrder) {
        if (const auto found = kinds.find(outcome); found != kinds.end()) {
            for (ParetoRow& row : RowsOfKind(FailureKindName(outcome), found->second)) {
                rows.push_back(std::move(row));
            }
        }
    }
    return rows;
}

}  // namespace dorvel
