/*
 * Runs the records command. It first turns --from and --to into the records' UTC text. It then
 * does one of three things: sends a station's pending records to a PostgreSQL database, writes an
 * HTML production report, or prints one view of the filtered records as a table, CSV or JSON.
 * AddRecordsCommand binds every option to one shared RecordsOptions, and its callback hands a copy
 * to RunRecords, which picks the path. Every path ends through Finish or FinishView, so the exit
 * code comes from the Status kind and a failure's message reaches stderr.
 */
#include <CLI/CLI.hpp>

#include <cstdio>
#include <filesystem>
#include <nlohmann/json.hpp>
#include <utility>
#include <vector>

#include "cli/cli_common.h"
#include "cli/commands.h"
#include "cli/json_text.h"
#include "cli/records_views.h"
#include "cli/unit_recorder.h"
#include "dorvel_version.h"
#include "records/records_folder.h"
#include "records/report_file.h"
#include "records/report_html.h"
#include "records/unit_record.h"
#include "records/yield_groups.h"

namespace dorvel::cli {
namespace {

// Filled by the parser. The report subcommand writes html into this same object, so a non-empty
// html is what sends RunRecords down the report path.
struct RecordsOptions {
    std::string db;
    std::string local;
    RecordFilter filter;
    bool csv = false;
    bool json = false;
    bool summary = false;
    std::vector<std::string> by;
    bool pareto = false;
    bool throughput = false;
    bool sync = false;
    std::string html;  // records report --html FILE
};

// --json is checked before --csv, but the parser refuses the two together, so at most one of them
// is set here.
ViewFormat FormatOf(const RecordsOptions& options) {
    return options.json ? ViewFormat::kJson : options.csv ? ViewFormat::kCsv : ViewFormat::kTable;
}

// Views are chosen in a fixed precedence: pareto, then throughput, then the grouped summary when
// --by was given, then the summary or the plain listing. The parser keeps pareto, throughput and
// summary apart, and --by needs --summary.
std::string ChosenView(const RecordsOptions& options, const std::vector<UnitRecord>& records) {
    const ViewFormat format = FormatOf(options);
    if (options.pareto) {
        return ParetoView(records, format);
    }
    if (options.throughput) {
        return ThroughputView(records, format);
    }
    if (!options.by.empty()) {
        std::vector<GroupBy> groupings;
        for (const std::string& name : options.by) {
            // Groupings are passed in the order the --by options were given.
            groupings.push_back(*GroupByNamed(name));  // the option takes no other name
        }
        return GroupedSummaryView(records, groupings, format);
    }
    return options.summary ? SummaryView(records, format) : RecordsView(records, format);
}

// How the listing ends. With --json a failure prints the chosen view's document too, its rows
// empty, so that a script finds the same keys whatever happened.
int FinishView(const RecordsOptions& options, const Status& status) {
    // A success, a table or CSV listing and the report path all end as any other command does;
    // only a failed JSON listing needs the empty document.
    if (status || !options.json || !options.html.empty()) {
        return Finish(status);
    }
    // The empty view is parsed back so that its keys can be merged with the shared exit and error
    // keys. update gives the shared value to any key both documents have.
    nlohmann::json doc = nlohmann::json::parse(ChosenView(options, {}));
    const int exitCode = ExitCodeFor(status);
    doc.update(JsonDocument(exitCode, status.message()));
    std::printf("%s\n", JsonText(doc).c_str());
    // The message still goes to stderr as one error line, as Finish would print it.
    PrintError(status.message());
    return exitCode;
}

// The filters as the report names them; times as the UTC the records were compared with.
std::vector<std::pair<std::string, std::string>> FilterList(const RecordFilter& filter) {
    std::vector<std::pair<std::string, std::string>> list;
    for (const auto& [name, value] :
         {std::pair{"serial", &filter.serial}, std::pair{"chip", &filter.chip},
          std::pair{"firmware", &filter.firmware}, std::pair{"station", &filter.station},
          std::pair{"result", &filter.result}, std::pair{"from (UTC, at or after)", &filter.from},
          std::pair{"to (UTC, before)", &filter.to}}) {
        // Empty filters are left out, so with no filter the report lists none; the order of the
        // list above is the order the report shows.
        if (!value->empty()) {
            list.emplace_back(name, *value);
        }
    }
    return list;
}

int WriteReport(const RecordsOptions& options, const std::string& location,
                const std::vector<UnitRecord>& records) {
    // The context names the program and its version, the time the report was written and where the
    // records came from: the --db location, the --local file or the default path.
    const ReportContext context{std::string("dorvel-isp-cli ") + DORVEL_ISP_VERSION, UtcNowText(),
                                location, FilterList(options.filter)};
    const ConfigResult written =
        WriteReportFile(options.html, ProductionReportHtml(records, context));
    // A failed write is an I/O failure, which ExitCodeFor maps to the bad-input code.
    if (!written) {
        return Finish(written.As(StatusKind::kIo));
    }
    std::printf("Wrote the production report of %zu records to %s\n", records.size(),
                options.html.c_str());
    return Finish(Status::Ok());
}

// Copies the local SQLite store's pending records to the PostgreSQL store named by --db. Each
// record is marked sent in the local file after it is written.
int Sync(const RecordsOptions& options) {
    if (!IsPostgresLocation(options.db)) {
        return Finish(
            Status::BadInput("records --sync sends the station's kept records to the database "
                             "named by --db postgresql://..."));
    }
    std::string error;
    // Without --local, the station's default records file is read.
    auto local =
        SqliteStore::Open(options.local.empty() ? DefaultRecordsPath() : options.local, error);
    if (!local) {
        return Finish(Status::Unavailable(error));
    }
    std::vector<UnitRecord> pending;
    if (const Status read = local->Pending(pending); !read) {
        return Finish(read.As(StatusKind::kUnavailable));
    }
    // When the database cannot be opened, the message says how many records are still waiting, so
    // the user knows nothing was lost.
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
        // Check tells a refused record from a lost server. When the check fails too, the write's
        // failure falls through to the return below, with the count sent so far.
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
            // A failed MarkSent replaces the write's result, so a record written but not marked
            // also ends the sync; the next sync sends it again.
            result = local->MarkSent(record.key);
        }
        if (!result) {
            return Finish(Status::Unavailable(result.message() + "\n" + std::to_string(sent) +
                                              " of " + std::to_string(pending.size()) +
                                              " records sent; the rest wait in " + local->Name() +
                                              "."));
        }
        // Counts only records that were both written and marked.
        ++sent;
    }
    std::printf("%zu records sent to %s\n", sent, shared->Name().c_str());
    // Refused records make the run end with the records-unavailable code even though every other
    // record went. For example, 10 pending with 2 refused prints "8 records sent" and exits 4.
    if (refused > 0) {
        return Finish(Status::Unavailable(std::to_string(refused) +
                                          " records refused by the database stay in " +
                                          local->Name() + "."));
    }
    return Finish(Status::Ok());
}

// --from and --to as the records' UTC text; a refusal for a text that is no date and time:
// compared as text, "yesterday" or an offset would find nothing and exit 0.
Status ToUtcTimes(RecordFilter& filter) {
    // Each non-empty time is replaced in place by its UTC text, so the filter later compares like
    // with like. The first text that cannot be read stops the loop.
    for (auto [name, value] : {std::pair{"--from", &filter.from}, std::pair{"--to", &filter.to}}) {
        if (value->empty()) {
            continue;
        }
        const std::string utc = UtcTextOfUserTime(*value);
        // An empty text back from UtcTextOfUserTime means it could not read the time.
        if (utc.empty()) {
            return Status::BadInput(
                std::string(name) + ": \"" + *value +
                "\" is not a date and time; write it in ISO 8601: 2026-03-01, 2026-03-01T08:00 "
                "(UTC), 2026-03-01T08:00:30Z or 2026-03-01T09:00+01:00.");
        }
        *value = utc;
    }
    return Status::Ok();
}

// Takes its own copy of the options because ToUtcTimes rewrites the filter's times.
int RunRecords(RecordsOptions options) {
    PrepareRecords();
    // Times are checked before the sync path as well. A bad time goes through FinishView, so a
    // --json listing still prints its document.
    if (const Status times = ToUtcTimes(options.filter); !times) {
        return FinishView(options, times);
    }
    if (options.sync) {
        return Sync(options);
    }
    std::string error;
    // Records come from --db first, then --local, then the station's default file.
    const std::string location = !options.db.empty()      ? options.db
                                 : !options.local.empty() ? options.local
                                                          : DefaultRecordsPath();
    std::vector<UnitRecord> records;
    std::error_code ignored;
    // Only the default location is treated as an empty station, and only when it is absent and
    // RecordsFolderProblem finds nothing wrong with it. symlink_status counts a dangling link as
    // present, so the store is opened and its error is shown.
    if (options.db.empty() && options.local.empty() &&
        !std::filesystem::exists(std::filesystem::symlink_status(location, ignored)) &&
        RecordsFolderProblem(location).empty()) {
        // A station that has kept no record yet has none to show; a name given is another matter
        // (a typo must not look like a station without records).
        std::fprintf(stderr, "No records yet: %s does not exist.\n", location.c_str());
    } else {
        auto store = OpenRecordStoreToRead(location, error, LinePostgres());
        if (!store) {
            return FinishView(options, Status::Unavailable(error));
        }
        if (const Status read = store->Query(options.filter, records); !read) {
            return FinishView(options, read.As(StatusKind::kUnavailable));
        }
    }
    // The report path comes after the read, so it uses the same filtered records, even when there
    // are none.
    if (!options.html.empty()) {
        return WriteReport(options, location, records);
    }
    // With no records the chosen view is still printed, so an empty station gets an empty table or
    // document.
    std::fputs(ChosenView(options, records).c_str(), stdout);
    return Finish(Status::Ok());
}

}  // namespace

void AddRecordsCommand(CLI::App& app, int& exitCode) {
    CLI::App* command = app.add_subcommand("records",
                                           "Show the production records, their yield, or send kept "
                                           "records to the line's database");
    // The options are held by a shared_ptr that the callback captures, because the callback runs
    // during parsing, after this function has returned.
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
    CLI::Option* summary = command->add_flag(
        "--summary", options->summary,
        "Yield per chip, firmware and station: units, passed, failed, first-pass yield, the most "
        "common failing line");
    command
        ->add_option("--by", options->by,
                     "With --summary: yield per port, station, chip, firmware, hour or day (UTC); "
                     "give several to group by each: --by station --by port")
        ->check(CLI::IsMember(GroupByNames()))
        ->needs(summary);
    CLI::Option* pareto = command->add_flag(
        "--pareto", options->pareto,
        "Every failing line counted, most frequent first; operator stops and units refused "
        "before their session apart from the failures");
    command
        ->add_flag("--throughput", options->throughput,
                   "Units per hour and cycle time (median, 90th percentile) per station")
        ->excludes(summary)
        ->excludes(pareto);
    // Together with the excludes on --throughput, at most one of --pareto, --throughput and
    // --summary can be given.
    pareto->excludes(summary);
    CLI::App* report = command->add_subcommand(
        "report", "Write a production report of the records the filters choose");
    report
        ->add_option("--html", options->html,
                     "One self-contained HTML file: yield over time, failure Pareto, yield per "
                     "port, throughput per station")
        ->required();
    // The filters may follow the word "report": records report --html r.html --station s1.
    report->fallthrough();
    command->add_flag("--sync", options->sync,
                      "Send the records kept in the station's file to --db postgresql://...");
    // exitCode is captured by reference, so it must outlive parsing; in main it is a local that
    // lives until the return.
    command->callback([options, &exitCode] { exitCode = RunRecords(*options); });
}

}  // namespace dorvel::cli
