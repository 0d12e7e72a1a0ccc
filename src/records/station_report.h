#pragma once

#include <string>

#include "config/config_result.h"
#include "records/record_store.h"

namespace dorvel {

// The production report of one station's records, as the window writes it: the records at
// `location` (a SQLite file or postgresql://...) whose station is `station`, as
// ProductionReportHtml words them, written to `path` by WriteReportFile. `program` names who
// made it ("dorvel-isp 0.1.0").
ConfigResult WriteStationReport(const std::string& location, const std::string& station,
                                const std::string& path, const std::string& program,
                                PostgresOpener postgres);

}  // namespace dorvel
