/*
 * Builds one station's production report: the store at location is opened for reading, all of the
 * station's records are queried and the HTML from ProductionReportHtml is written to path.
 */
#include "records/station_report.h"

#include <vector>

#include "records/report_file.h"
#include "records/report_html.h"

namespace dorvel {

ConfigResult WriteStationReport(const std::string& location, const std::string& station,
                                const std::string& path, const std::string& program,
                                PostgresOpener postgres) {
    std::string error;
    const std::unique_ptr<RecordStore> store = OpenRecordStoreToRead(location, error, postgres);
    if (!store) {
        // Failing to open is returned as Unavailable, while a failed query returns its own result
        // unchanged.
        return ConfigResult::Unavailable(error);
    }
    RecordFilter filter;
    filter.station = station;
    std::vector<UnitRecord> records;
    if (const ConfigResult read = store->Query(filter, records); !read) {
        return read;
    }
    // The context carries the program, the generation time, the store's name and the station as a
    // filter pair.
    const ReportContext context{program, UtcNowText(), store->Name(), {{"station", station}}};
    return WriteReportFile(path, ProductionReportHtml(records, context));
}

}  // namespace dorvel
