#pragma once

#include <string>

#include "records/station_recorder.h"

namespace CLI {
class App;
}

namespace dorvel::cli {

// Where `program` keeps its records, from its options.
struct RecordOptions {
    bool off = false;     // --no-record
    std::string db;       // --db PATH|postgresql://...; empty: the station's own file
    std::string local;    // --local PATH: the station's own file; empty: the default place
    std::string station;  // --station NAME; empty: the host name
};

void AddRecordOptions(CLI::App& command, RecordOptions& options);

// What every use of the records needs first: a full disk must show as a failed write with its
// reason, not end the program.
void PrepareRecords();

// How this build opens a line's database: where it has the PostgreSQL client, its store.
PostgresOpener LinePostgres();

std::string LocalRecordsPath(const RecordOptions& options);

// The station's recorder as `program` opens it from its options; --no-record leaves it off.
class UnitRecorder : public StationRecorder {
public:
    bool Open(const RecordOptions& options, const std::string& chip, const std::string& firmware,
              const std::string& sha256, uint16_t wordSum, std::string& error);
};

}  // namespace dorvel::cli
