/*
 * Computes each station's throughput from records whose outcome is passed or failed. Every such
 * record adds its duration to a cycle list and, when its time parses, a start-to-end span. Working
 * hours add up stretches of spans split where a gap exceeds kBreakSeconds, and units per hour
 * divide by those hours. A std::map keyed on station gives the rows in name order.
 */
#include "records/throughput.h"

#include <algorithm>
#include <cmath>
#include <map>
#include <utility>

#include "records/unit_outcome.h"

namespace dorvel {
namespace {

// A pause between two units longer than this is a break, not production: it does not count in
// a station's working hours.
constexpr double kBreakSeconds = 10 * 60.0;

struct StationTally {
    std::vector<double> cycles;
    std::vector<std::pair<double, double>> spans;  // each unit's start and end
};

// A record whose time does not parse still counts as a unit and a cycle but adds no span; a
// negative duration is clamped only for the span.
void Extend(StationTally& tally, const UnitRecord& record) {
    tally.cycles.push_back(record.durationSeconds);
    if (const std::optional<double> start = SecondsOfRecordTime(record.timeUtc)) {
        tally.spans.emplace_back(*start, *start + std::max(record.durationSeconds, 0.0));
    }
}

// The time from each stretch of work's first start to its last end, stretches parted by breaks.
double WorkingSeconds(std::vector<std::pair<double, double>> spans) {
    // Sorting by start lets each stretch grow forward: spans (0,60), (100,160), (1000,1060) make a
    // stretch 0 to 160 and another 1000 to 1060, 220 seconds in all.
    std::sort(spans.begin(), spans.end());
    double total = 0.0;
    size_t at = 0;
    while (at < spans.size()) {
        const double start = spans[at].first;
        double end = spans[at].second;
        while (++at < spans.size() && spans[at].first <= end + kBreakSeconds) {
            end = std::max(end, spans[at].second);
        }
        total += end - start;
    }
    return total;
}

}  // namespace

double Percentile(std::vector<double> values, double percent) {
    if (values.empty()) {
        return 0.0;
    }
    std::sort(values.begin(), values.end());
    // Ten values at 90 give rank 9 and index 8; percent 0 gives rank 0 and index 0, and the min
    // below keeps percents over 100 in range.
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
        row.hours = WorkingSeconds(tally.spans) / 3600.0;
        // No parsed spans mean zero hours and a rate of 0.
        row.unitsPerHour = row.hours > 0.0 ? row.units / row.hours : 0.0;
        row.cycleMedianSeconds = Percentile(tally.cycles, 50.0);
        row.cycleP90Seconds = Percentile(tally.cycles, 90.0);
        rows.push_back(std::move(row));
    }
    return rows;
}

}  // namespace dorvel
