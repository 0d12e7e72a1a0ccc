#include "records/throughput.h"

#include <algorithm>
#include <cmath>
#include <map>

#include "records/unit_outcome.h"

namespace dorvel {
namespace {

struct StationTally {
    std::vector<double> cycles;
    std::optional<double> firstStart;
    std::optional<double> lastEnd;
};

void Extend(StationTally& tally, const UnitRecord& record) {
    tally.cycles.push_back(record.durationSeconds);
    const std::optional<double> start = SecondsOfRecordTime(record.timeUtc);
    if (!start) {
        return;
    }
    const double end = *start + std::max(record.durationSeconds, 0.0);
    tally.firstStart = tally.firstStart ? std::min(*tally.firstStart, *start) : *start;
    tally.lastEnd = tally.lastEnd ? std::max(*tally.lastEnd, end) : end;
}

}  // namespace

double Percentile(std::vector<double> values, double percent) {
    if (values.empty()) {
        return 0.0;
    }
    std::sort(values.begin(), values.end());
    const double rank = std::ceil(percent / 100.0 * static_cast<double>(values.size()));
    const size_t index = rank < 1.0 ? 0 : static_cast<size_t>(rank) - 1;
    return values[std::min(index, values.size() - 1)];
}

std::vector<StationThroughput> ThroughputByStation(const std::vector<UnitRecord>& records) {
    std::map<std::string, StationTally> stations;
    for (const UnitRecord& record : records) {
        const UnitOutcome outcome = OutcomeOf(record);
        if (outcome == UnitOutcome::kPassed || outcome == UnitOutcome::kFailed) {
            Extend(stations[record.station], record);
        }
    }
    std::vector<StationThroughput> rows;
    for (const auto& [station, tally] : stations) {
        StationThroughput row;
        row.station = station;
        row.units = static_cast<int>(tally.cycles.size());
        if (tally.firstStart && tally.lastEnd) {
            row.hours = (*tally.lastEnd - *tally.firstStart) / 3600.0;
        }
        row.unitsPerHour = row.hours > 0.0 ? row.units / row.hours : 0.0;
        row.cycleMedianSeconds = Percentile(tally.cycles, 50.0);
        row.cycleP90Seconds = Percentile(tally.cycles, 90.0);
        rows.push_back(std::move(row));
    }
    return rows;
}

}  // namespace dorvel
