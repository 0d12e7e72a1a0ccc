#include <CLI/CLI.hpp>

#include <algorithm>
#include <cstdio>
#include <filesystem>
#include <nlohmann/json.hpp>
#include <string_view>
#include <utility>

#include "cli/cli_common.h"
#include "cli/commands.h"
#include "cli/json_text.h"
#include "cli/unit_recorder.h"
#include "records/process_owner.h"
#include "records/records_folder.h"
#include "records/unit_record.h"
#include "records/yield_summary.h"

namespace dorvel::cli {
namespace {

struct RecordsOptions {
    std::string db;
    std::string local;
    RecordFilter filter;
    bool csv = false;
    bool json = false;
    bool summary = false;
    bool sync = false;
};

std::string CsvField(const std::string& raw) {
    // A spreadsheet runs a cell that begins with one of these as a formula: a station named
    // "=HYPERLINK(...)" would become a link in whoever opens the export. A leading apostrophe
    // makes the cell text, as the spreadsheets themselves write it.
    const bool formula =
        !raw.empty() && std::string_view("=+-@\t\r").find(raw[0]) != std::string_view::npos;
    const std::string text = formula ? "'" + raw : raw;
    if (text.find_first_of(",\"\r\n") == std::string::npos) {
        return text;
    }
    std::string quoted = "\"";
    for (char c : text) {
        quoted += c;
        if (c == '"') {
            quoted += '"';
        }
    }
    return quoted + "\"";
}

std::string CsvLine(const std::vector<std::string>& fields) {
    std::string line;
    for (size_t i = 0; i < fields.size(); ++i) {
        line += (i == 0 ? "" : ",") + CsvField(fields[i]);
    }
    return line + "\n";
}

std::string Fixed(double value, int decimals) {
    char text[64];
    std::snprintf(text, sizeof text, "%.*f", decimals, value);
    return text;
}

std::vector<std::string> RecordFields(const UnitRecord& r) {
    return {r.timeUtc,   r.station,        r.port,          r.chip,
            r.firmware,  r.firmwareSha256, Hex4(r.wordSum), r.bootLoaderVersion,
            r.serial,    r.result,         r.failingLine,   Fixed(r.durationSeconds, 3),
            r.serialFate};
}

const std::vector<std::string> kRecordHeader = {
    "time_utc",   "station",         "port",         "chip",
    "firmware",   "firmware_sha256", "word_sum",     "boot_loader_version",
    "serial",     "result",          "failing_line", "duration_seconds",
    "serial_fate"};

const std::vector<std::string> kSummaryHeader = {
    "chip",   "firmware", "station",          "units",
    "passed", "failed",   "first_pass_yield", "common_failing_line"};

std::vector<std::string> SummaryFields(const YieldRow& row) {
    return {row.chip,
            row.firmware,
            row.station,
            std::to_string(row.units),
            std::to_string(row.passed),
            std::to_string(row.failed),
            Fixed(row.firstPassYield * 100.0, 1) + "%",
            row.commonFailingLine};
}

void PrintTable(const std::vector<std::string>& header,
                const std::vector<std::vector<std::string>>& rows) {
    std::vector<size_t> widths(header.size());
    for (size_t i = 0; i < header.size(); ++i) {
        widths[i] = header[i].size();
        for (const auto& row : rows) {
            widths[i] = std::max(widths[i], row[i].size());
        }
    }
    auto print = [&](const std::vector<std::string>& row) {
        std::string line;
        for (size_t i = 0; i < row.size(); ++i) {
            line += row[i];
            if (i + 1 < row.size()) {
                line += std::string(widths[i] - row[i].size() + 2, ' ');
            }
        }
        std::printf("%s\n", line.c_str());
    };
    print(header);
    for (const auto& row : rows) {
        print(row);
    }
}

nlohmann::json RecordJson(const UnitRecord& r) {
    return {{"time", r.timeUtc},
            {"station", r.station},
            {"port", r.port},
            {"chip", r.chip},
            {"firmware", r.firmware},
            {"firmwareSha256", r.firmwareSha256},
            {"wordSum", Hex4(r.wordSum)},
            {"bootLoaderVersion", r.bootLoaderVersion},
            {"serial", r.serial},
            {"result", r.result},
            {"failingLine", r.failingLine},
            {"durationSeconds", r.durationSeconds},
            {"serialFate", r.serialFate}};
}

nlohmann::json SummaryJson(const YieldRow& row) {
    return {{"chip", row.chip},
            {"firmware", row.firmware},
            {"station", row.station},
            {"units", row.units},
            {"passed", row.passed},
            {"failed", row.failed},
            {"firstPassYield", row.firstPassYield},
            {"commonFailingLine", row.commonFailingLine},
            {"commonFailingCount", row.commonFailingCount}};
}

int Sync(const RecordsOptions& options) {
    if (!IsPostgresLocation(options.db)) {
        return Finish(
            Status::BadInput("records --sync sends the station's kept records to the database "
                             "named by --db postgresql://..."));
    }
    std::string error;
    auto local =
        SqliteStore::Open(options.local.empty() ? DefaultRecordsPath() : options.local, error);
    if (!local) {
        return Finish(Status::Unavailable(error));
    }
    std::vector<UnitRecord> pending;
    if (const Status read = local->Pending(pending); !read) {
        return Finish(read.As(StatusKind::kUnavailable));
    }
    auto shared = OpenRecordStore(options.db, error, LinePostgres());
    if (!shared) {
        return Finish(Status::Unavailable(error + "\n" + std::to_string(pending.size()) +
                                          " records wait in " + local->Name() + "."));
    }
    size_t sent = 0;
    size_t refused = 0;
    for (const UnitRecord& record : pending) {
        // Written before it is marked: a sync cut between the two sends the record again, and
        // its key keeps it one record.
        ConfigResult result = shared->Write(record);
        if (!result && shared->Check()) {
            // The server is there and refuses this one record (text it cannot store, a value out
            // of its range): it stays kept in the station's file, and the records behind it
            // still go, or one bad record would hold the station's records back for ever.
            std::fprintf(stderr, "Record %s (%s, serial %s) refused: %s\n", record.key.c_str(),
                         record.timeUtc.c_str(), record.serial.c_str(), result.message().c_str());
            ++refused;
            continue;
        }
        if (result) {
            result = local->MarkSent(record.key);
        }
        if (!result) {
            return Finish(Status::Unavailable(result.message() + "\n" + std::to_string(sent) +
                                              " of " + std::to_string(pending.size()) +
                                              " records sent; the rest wait in " + local->Name() +
                                              "."));
        }
        ++sent;
    }
    std::printf("%zu records sent to %s\n", sent, shared->Name().c_str());
    if (refused > 0) {
        return Finish(Status::Unavailable(std::to_string(refused) +
                                          " records refused by the database stay in " +
                                          local->Name() + "."));
    }
    return Finish(Status::Ok());
}

// --from and --to as the records' UTC text; false, with the refusal said, for a text that is no
// date and time: compared as text, "yesterday" or an offset would find nothing and exit 0.
bool ToUtcTimes(RecordFilter& filter, int& exitCode) {
    for (auto [name, value] : {std::pair{"--from", &filter.from}, std::pair{"--to", &filter.to}}) {
        if (value->empty()) {
            continue;
        }
        const std::string utc = UtcTextOfUserTime(*value);
        if (utc.empty()) {
            exitCode = Finish(Status::BadInput(
                std::string(name) + ": \"" + *value +
                "\" is not a date and time; write it in ISO 8601: 2026-03-01, 2026-03-01T08:00 "
                "(UTC), 2026-03-01T08:00:30Z or 2026-03-01T09:00+01:00."));
            return false;
        }
        *value = utc;
    }
    return true;
}

int RunRecords(RecordsOptions options) {
    PrepareRecords();
    if (int exitCode = 0; !ToUtcTimes(options.filter, exitCode)) {
        return exitCode;
    }
    if (options.sync) {
        return Sync(options);
    }
    std::string error;
    const std::string location = !options.db.empty()      ? options.db
                                 : !options.local.empty() ? options.local
                                                          : DefaultRecordsPath();
    std::vector<UnitRecord> records;
    std::error_code ignored;
    if (options.db.empty() && options.local.empty() &&
        !std::filesystem::exists(std::filesystem::symlink_status(location, ignored)) &&
        RecordsFolderProblem(location).empty()) {
        // A station that has kept no record yet has none to show; a name given is another matter
        // (a typo must not look like a station without records).
        std::fprintf(stderr, "No records yet: %s does not exist.\n", location.c_str());
    } else {
        auto store = OpenRecordStoreToRead(location, error, LinePostgres());
        if (!store) {
            return Finish(Status::Unavailable(error));
        }
        if (const Status read = store->Query(options.filter, records); !read) {
            return Finish(read.As(StatusKind::kUnavailable));
        }
    }
    if (options.summary) {
        const std::vector<YieldRow> rows = SummarizeYield(records);
        if (options.json) {
            nlohmann::json doc = nlohmann::json::array();
            for (const YieldRow& row : rows) {
                doc.push_back(SummaryJson(row));
            }
            std::printf("%s\n", JsonText(doc).c_str());
        } else if (options.csv) {
            std::string text = CsvLine(kSummaryHeader);
            for (const YieldRow& row : rows) {
                text += CsvLine(SummaryFields(row));
            }
            std::fputs(text.c_str(), stdout);
        } else {
            std::vector<std::vector<std::string>> table;
            for (const YieldRow& row : rows) {
                table.push_back(SummaryFields(row));
            }
            PrintTable(kSummaryHeader, table);
        }
        return Finish(Status::Ok());
    }
    if (options.json) {
        nlohmann::json doc = nlohmann::json::array();
        for (const UnitRecord& record : records) {
            doc.push_back(RecordJson(record));
        }
        std::printf("%s\n", JsonText(doc).c_str());
    } else if (options.csv) {
        std::string text = CsvLine(kRecordHeader);
        for (const UnitRecord& record : records) {
            text += CsvLine(RecordFields(record));
        }
        std::fputs(text.c_str(), stdout);
    } else {
        std::vector<std::vector<std::string>> table;
        for (const UnitRecord& record : records) {
            std::vector<std::string> fields = RecordFields(record);
            fields.erase(fields.begin() + 5, fields.begin() + 8);  // hash, sum, version: --csv
            // A unit whose process has died will never get its result from it; the station's
            // next run records it as failed.
            if (record.result == kResultStarted && OwnerIsGone(record.owner)) {
                fields[6] = "unfinished";
            }
            table.push_back(std::move(fields));
        }
        std::vector<std::string> header = kRecordHeader;
        header.erase(header.begin() + 5, header.begin() + 8);
        PrintTable(header, table);
    }
    return Finish(Status::Ok());
}

}  // namespace

void AddRecordsCommand(CLI::App& app, int& exitCode) {
    CLI::App* command = app.add_subcommand("records",
                                           "Show the production records, their yield, or send kept "
                                           "records to the line's database");
    auto options = std::make_shared<RecordsOptions>();
    command->add_option("--db", options->db, "Records database: a SQLite file or postgresql://...");
    command->add_option("--local", options->local, "The station's own records file");
    command->add_option("--serial", options->filter.serial, "Only this serial");
    command->add_option("--chip", options->filter.chip, "Only this chip");
    command->add_option("--firmware", options->filter.firmware, "Only this firmware file name");
    command->add_option("--station", options->filter.station, "Only this station");
    command->add_option("--result", options->filter.result, "Only this result")
        ->check(CLI::IsMember({kResultPassed, kResultFailed, kResultStarted}));
    command->add_option("--from", options->filter.from,
                        "At or after this time, ISO 8601: 2026-03-01, 2026-03-01T08:00 (UTC), "
                        "2026-03-01T09:00+01:00");
    command->add_option("--to", options->filter.to, "Before this time, as --from");
    CLI::Option* csv = command->add_flag("--csv", options->csv, "Comma-separated values");
    command->add_flag("--json", options->json, "One JSON document")->excludes(csv);
    command->add_flag("--summary", options->summary,
                      "Yield per chip, firmware and station: units, passed, failed, first-pass "
                      "yield, the most common failing line");
    command->add_flag("--sync", options->sync,
                      "Send the records kept in the station's file to --db postgresql://...");
    command->callback([options, &exitCode] { exitCode = RunRecords(*options); });
}

}  // namespace dorvel::cli
