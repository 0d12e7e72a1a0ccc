/*
 * Turns unit records into views for people as an aligned table, or as CSV or JSON. Each view fills
 * a ViewTable whose header doubles as CSV columns and JSON keys, and Add keeps each text row
 * beside its JSON row. Machine writes CSV or JSON from that table. The table for people is built
 * separately by each view, often with other rounding, fewer columns or another order, and is then
 * aligned by TableText.
 */
#include "cli/records_views.h"

#include <algorithm>
#include <cstdio>
#include <nlohmann/json.hpp>
#include <optional>
#include <string_view>

#include "cli/cli_common.h"
#include "cli/json_text.h"
#include "records/failure_pareto.h"
#include "records/html_text.h"
#include "records/process_owner.h"
#include "records/throughput.h"
#include "records/yield_summary.h"

namespace dorvel::cli {
namespace {

using Row = std::vector<std::string>;

// A table in all three forms: the header names the CSV columns and the JSON keys alike, and
// each row has its JSON values beside the texts.
struct ViewTable {
    Row header;
    std::vector<Row> texts;
    std::vector<nlohmann::json> values;
};

std::string CsvField(const std::string& raw) {
    // A spreadsheet runs a cell that begins with one of these as a formula: a station named
    // "=HYPERLINK(...)" would become a link in whoever opens the export. A leading apostrophe
    // makes the cell text, as the spreadsheets themselves write it.
    const bool formula =
        !raw.empty() && std::string_view("=+-@\t\r").find(raw[0]) != std::string_view::npos;
    // The apostrophe is added before quoting, so "=1+1" comes out as '=1+1.
    const std::string text = formula ? "'" + raw : raw;
    // A field is quoted only when it holds a comma, a quote or a line break, and each quote inside
    // is doubled: a"b becomes "a""b".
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

std::string CsvLine(const Row& fields) {
    std::string line;
    for (size_t i = 0; i < fields.size(); ++i) {
        line += (i == 0 ? "" : ",") + CsvField(fields[i]);
    }
    return line + "\n";
}

// The characters a terminal shows for UTF-8 text: its bytes but the continuation bytes.
size_t ShownWidth(const std::string& text) {
    // Only bytes of the form 10xxxxxx are skipped, so a two-byte "é" counts as one character.
    return static_cast<size_t>(std::count_if(text.begin(), text.end(), [](char c) {
        return (static_cast<unsigned char>(c) & 0xC0) != 0x80;
    }));
}

std::string TableText(const Row& header, const std::vector<Row>& rows) {
    // Every row must have at least as many fields as the header, since widths index rows by header
    // position.
    std::vector<size_t> widths(header.size());
    for (size_t i = 0; i < header.size(); ++i) {
        widths[i] = ShownWidth(header[i]);
        for (const Row& row : rows) {
            widths[i] = std::max(widths[i], ShownWidth(row[i]));
        }
    }
    auto line = [&](const Row& row) {
        std::string text;
        for (size_t i = 0; i < row.size(); ++i) {
            text += row[i];
            if (i + 1 < row.size()) {
                // The padding is the column width plus two, less the text's width: a width of 7
                // puts 5 spaces after "unit". The last column gets none, so lines end without
                // trailing spaces.
                text += std::string(widths[i] - ShownWidth(row[i]) + 2, ' ');
            }
        }
        return text + "\n";
    };
    std::string text = line(header);
    for (const Row& row : rows) {
        text += line(row);
    }
    return text;
}

// A number as CSV writes it: the text JSON gives the same value.
std::string NumberText(double value) {
    return nlohmann::json(value).dump();
}

nlohmann::json OptionalNumber(const std::optional<double>& value) {
    // A missing number becomes JSON null, not 0.
    return value ? nlohmann::json(*value) : nlohmann::json(nullptr);
}

std::string PercentText(const std::optional<double>& share) {
    return share ? FixedNumber(*share * 100.0, 1) + "%" : std::string("none");
}

// CSV and JSON of a view; `table` is the text for people, made by the caller.
std::string Machine(const ViewTable& view, const std::string& key, ViewFormat format,
                    nlohmann::json doc = JsonDocument(0, std::string())) {
    if (format == ViewFormat::kJson) {
        // Setting an empty array first makes a view with no rows write [] rather than null.
        doc[key] = nlohmann::json::array();
        for (const nlohmann::json& row : view.values) {
            doc[key].push_back(row);
        }
        return JsonText(doc) + "\n";
    }
    std::string text = CsvLine(view.header);
    for (const Row& row : view.texts) {
        text += CsvLine(row);
    }
    return text;
}

nlohmann::json JsonRow(const Row& header, const std::vector<nlohmann::json>& values) {
    nlohmann::json row = nlohmann::json::object();
    for (size_t i = 0; i < header.size(); ++i) {
        // Header names and values pair by position, and a repeated header name keeps only its last
        // value.
        row[header[i]] = values[i];
    }
    return row;
}

void Add(ViewTable& view, Row texts, const std::vector<nlohmann::json>& values) {
    view.values.push_back(JsonRow(view.header, values));
    view.texts.push_back(std::move(texts));
}

}  // namespace

std::string RecordsView(const std::vector<UnitRecord>& records, ViewFormat format) {
    ViewTable view{
        {"time", "station", "port", "chip", "firmware", "firmwareSha256", "wordSum",
         "bootLoaderVersion", "serial", "result", "failingLine", "durationSeconds", "serialFate"},
        {},
        {}};
    for (const UnitRecord& r : records) {
        Add(view,
            {r.timeUtc, r.station, r.port, r.chip, r.firmware, r.firmwareSha256, Hex4(r.wordSum),
             r.bootLoaderVersion, r.serial, r.result, r.failingLine, NumberText(r.durationSeconds),
             r.serialFate},
            {r.timeUtc, r.station, r.port, r.chip, r.firmware, r.firmwareSha256, Hex4(r.wordSum),
             r.bootLoaderVersion, r.serial, r.result, r.failingLine, r.durationSeconds,
             r.serialFate});
    }
    if (format != ViewFormat::kTable) {
        return Machine(view, "records", format);
    }
    // For people: without the hash, the sum and the version (--csv has them), the duration as
    // milliseconds, and a unit whose process has died named "unfinished": it will never get its
    // result from it; the station's next run records it as failed.
    const std::vector<size_t> shown = {0, 1, 2, 3, 4, 8, 9, 10, 11, 12};
    Row header;
    for (size_t column : shown) {
        header.push_back(view.header[column]);
    }
    std::vector<Row> rows;
    for (size_t i = 0; i < records.size(); ++i) {
        Row row;
        for (size_t column : shown) {
            row.push_back(view.texts[i][column]);
        }
        // A record marked started keeps its text while OwnerIsGone reports its owner alive.
        if (records[i].result == kResultStarted && OwnerIsGone(records[i].owner)) {
            row[6] = "unfinished";
        }
        // The table shows three decimals, while CSV keeps NumberText's digits.
        row[8] = FixedNumber(records[i].durationSeconds, 3);
        rows.push_back(std::move(row));
    }
    return TableText(header, rows);
}

std::string SummaryView(const std::vector<UnitRecord>& records, ViewFormat format) {
    ViewTable view{{"chip", "firmware", "station", "units", "passed", "failed", "firstPassYield",
                    "commonFailingLine", "commonFailingCount"},
                   {},
                   {}};
    std::vector<Row> table;
    for (const YieldRow& row : SummarizeYield(records)) {
        Row texts = {row.chip,
                     row.firmware,
                     row.station,
                     std::to_string(row.units),
                     std::to_string(row.passed),
                     std::to_string(row.failed),
                     NumberText(row.firstPassYield),
                     row.commonFailingLine,
                     std::to_string(row.commonFailingCount)};
        table.push_back(texts);
        // The table copy shows the yield as a percentage while CSV keeps the fraction. The copy is
        // taken before texts is moved into Add.
        table.back()[6] = PercentText(row.firstPassYield);
        Add(view, std::move(texts),
            {row.chip, row.firmware, row.station, row.units, row.passed, row.failed,
             row.firstPassYield, row.commonFailingLine, row.commonFailingCount});
    }
    if (format != ViewFormat::kTable) {
        return Machine(view, "summary", format);
    }
    Row header = view.header;
    // Only the table drops commonFailingCount; CSV and JSON keep it.
    header.pop_back();
    for (Row& row : table) {
        row.pop_back();
    }
    return TableText(header, table);
}

std::string GroupedSummaryView(const std::vector<UnitRecord>& records,
                               const std::vector<GroupBy>& groupings, ViewFormat format) {
    // The header is built at run time: one column per grouping, in the order given, then the seven
    // counts and shares.
    ViewTable view;
    nlohmann::json doc = JsonDocument(0, std::string());
    doc["groupedBy"] = nlohmann::json::array();
    for (GroupBy by : groupings) {
        view.header.emplace_back(GroupByName(by));
        doc["groupedBy"].push_back(GroupByName(by));
    }
    for (const char* name :
         {"units", "passed", "failed", "stopped", "refused", "yield", "firstPassYield"}) {
        view.header.emplace_back(name);
    }
    std::vector<Row> table;
    for (const GroupYield& row : YieldBy(records, groupings)) {
        Row texts = row.values;
        std::vector<nlohmann::json> values(row.values.begin(), row.values.end());
        for (int count : {row.units, row.passed, row.failed, row.stopped, row.refused}) {
            texts.push_back(std::to_string(count));
            values.emplace_back(count);
        }
        // The table row is copied after the counts but before the shares. An absent share is an
        // empty CSV field, "none" in the table and null in JSON.
        table.push_back(texts);
        for (const auto& share : {row.yield, row.firstPassYield}) {
            texts.push_back(share ? NumberText(*share) : std::string());
            table.back().push_back(PercentText(share));
            values.push_back(OptionalNumber(share));
        }
        Add(view, std::move(texts), values);
    }
    if (format != ViewFormat::kTable) {
        // The groupedBy list reaches only JSON, beside the rows.
        return Machine(view, "summary", format, doc);
    }
    return TableText(view.header, table);
}

std::string ParetoView(const std::vector<UnitRecord>& records, ViewFormat format) {
    ViewTable view{{"kind", "line", "count", "share", "cumulative"}, {}, {}};
    std::vector<Row> table;
    for (const ParetoRow& row : FailurePareto(records)) {
        Row texts = {row.kind, row.line, std::to_string(row.count), NumberText(row.share),
                     NumberText(row.cumulative)};
        // The table row shows shares as percentages, while CSV and JSON keep fractions in the
        // header's order.
        table.push_back({row.kind, std::to_string(row.count), PercentText(row.share),
                         PercentText(row.cumulative), row.line});
        Add(view, std::move(texts), {row.kind, row.line, row.count, row.share, row.cumulative});
    }
    if (format != ViewFormat::kTable) {
        return Machine(view, "pareto", format);
    }
    // The line last: it is the long one.
    return TableText({"kind", "count", "share", "cumulative", "line"}, table);
}

std::string ThroughputView(const std::vector<UnitRecord>& records, ViewFormat format) {
    ViewTable view{
        {"station", "units", "hours", "unitsPerHour", "cycleMedianSeconds", "cycleP90Seconds"},
        {},
        {}};
    std::vector<Row> table;
    for (const StationThroughput& row : ThroughputByStation(records)) {
        Add(view,
            {row.station, std::to_string(row.units), NumberText(row.hours),
             NumberText(row.unitsPerHour), NumberText(row.cycleMedianSeconds),
             NumberText(row.cycleP90Seconds)},
            {row.station, row.units, row.hours, row.unitsPerHour, row.cycleMedianSeconds,
             row.cycleP90Seconds});
        // The table rounds hours and cycle times to 2 decimals and units per hour to 1, while CSV
        // and JSON keep the full numbers.
        table.push_back({row.station, std::to_string(row.units), FixedNumber(row.hours, 2),
                         FixedNumber(row.unitsPerHour, 1), FixedNumber(row.cycleMedianSeconds, 2),
                         FixedNumber(row.cycleP90Seconds, 2)});
    }
    if (format != ViewFormat::kTable) {
        return Machine(view, "throughput", format);
    }
    return TableText(view.header, table);
}

}  // namespace dorvel::cli
