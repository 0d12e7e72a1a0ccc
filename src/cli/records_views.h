#pragma once

#include <string>
#include <vector>

#include "records/unit_record.h"
#include "records/yield_groups.h"

namespace dorvel::cli {

// How `records` prints: a table for people, or CSV and JSON whose fields have the same names.
enum class ViewFormat { kTable, kCsv, kJson };

// Each returns the whole text to print. The JSON documents start with the shared leading keys
// and keep their rows under a named key ("records", "summary", "pareto", "throughput").
std::string RecordsView(const std::vector<UnitRecord>& records, ViewFormat format);
// One row per chip, firmware and station with its most common failing line.
std::string SummaryView(const std::vector<UnitRecord>& records, ViewFormat format);
// One row per combination of the groupings' values.
std::string GroupedSummaryView(const std::vector<UnitRecord>& records,
                               const std::vector<GroupBy>& groupings, ViewFormat format);
std::string ParetoView(const std::vector<UnitRecord>& records, ViewFormat format);
std::string ThroughputView(const std::vector<UnitRecord>& records, ViewFormat format);

}  // namespace dorvel::cli
