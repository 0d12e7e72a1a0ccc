#pragma once

#include <optional>
#include <string>
#include <vector>

#include "records/unit_record.h"

namespace dorvel {

// How fast one station turned units out. The stops and the refusals are left out: they took no
// cycle of a unit's own.
struct StationThroughput {
    std::string station;
    int units = 0;              // passed and failed
    double hours = 0.0;         // from the first unit's start to the last unit's end
    double unitsPerHour = 0.0;  // units / hours; 0 when the span is none
    double cycleMedianSeconds = 0.0;
    double cycleP90Seconds = 0.0;  // 90 of every 100 units took this long or less
};

// One row per station, in name order.
std::vector<StationThroughput> ThroughputByStation(const std::vector<UnitRecord>& records);

// The nearest-rank percentile (0 < percent <= 100) of values; 0 for none.
double Percentile(std::vector<double> values, double percent);

}  // namespace dorvel
