/*
 * Connects the program command's record options to the station recorder. It registers the options
 * on a CLI11 command, resolves the local records path, and opens the recorder unless recording is
 * turned off. The PostgreSQL opener is chosen when the program is built, through
 * DORVEL_WITH_POSTGRES.
 */
#include "cli/unit_recorder.h"

#include <CLI/CLI.hpp>

#include "platform/console.h"

#ifdef DORVEL_WITH_POSTGRES
#include "records/postgres_store.h"
#endif

namespace dorvel::cli {

void PrepareRecords() {
    PrepareConsole();
}

PostgresOpener LinePostgres() {
#ifdef DORVEL_WITH_POSTGRES
    return &OpenPostgresStore;
#else
    // Builds without the PostgreSQL client hand UsePostgres a null opener.
    return nullptr;
#endif
}

void AddRecordOptions(CLI::App& command, RecordOptions& options) {
    command.add_flag("--no-record", options.off, "Keep no production record");
    command.add_option("--db", options.db,
                       "Records database: a SQLite file, or postgresql://... for a whole line");
    command.add_option("--local", options.local,
                       "The station's own records file (default $XDG_STATE_HOME/dorvel-isp/"
                       "production.db)");
    command.add_option("--station", options.station, "Station name in the records (host name)");
}

std::string LocalRecordsPath(const RecordOptions& options) {
    // An empty --local falls back to DefaultRecordsPath.
    return options.local.empty() ? DefaultRecordsPath() : options.local;
}

bool UnitRecorder::Open(const RecordOptions& options, const std::string& chip,
                        const std::string& firmware, const std::string& sha256, uint16_t wordSum,
                        std::string& error) {
    // With --no-record, Open reports success without preparing the console or opening anything.
    if (options.off) {
        return true;
    }
    PrepareRecords();
    // The opener is set before the station recorder opens, because the --db value may name a
    // PostgreSQL database.
    UsePostgres(LinePostgres());
    return StationRecorder::Open({options.db, options.local, options.station}, chip, firmware,
                                 sha256, wordSum, error);
}

}  // namespace dorvel::cli
