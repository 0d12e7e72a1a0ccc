#pragma once

#include <string>
#include <utility>
#include <vector>

#include "records/unit_record.h"

namespace dorvel {

// What the report says about itself: who made it, when, from which records and with which
// filters (name and value as the user gave them; an empty list is every record).
struct ReportContext {
    std::string program;  // "dorvel-isp-cli 0.1.0"
    std::string madeUtc;
    std::string source;  // the database, as the user named it
    std::vector<std::pair<std::string, std::string>> filters;
};

// A production report as one self-contained HTML file: yield over time, the failure Pareto, the
// yield of every port as a grid, the throughput of every station and the filters that chose the
// records. No script, no file or address outside it; it prints as it shows.
std::string ProductionReportHtml(const std::vector<UnitRecord>& records,
                                 const ReportContext& context);

}  // namespace dorvel
