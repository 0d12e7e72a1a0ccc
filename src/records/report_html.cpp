/*
 * Renders a production report as one HTML string: a fixed stylesheet, a header line, then six
 * sections built from the same records. Each section helper groups the records through YieldBy,
 * FailurePareto or ThroughputByStation and wraps its body with Section. Table text goes through
 * Cell or HeaderRow, which escape it with HtmlText. The constants kGoodYield and kFairYield drive
 * the CSS class of each port cell, the bar colours of the time chart and the ports legend, so
 * changing one constant moves all three together.
 */
#include "records/report_html.h"

#include <algorithm>
#include <optional>

#include "records/failure_pareto.h"
#include "records/html_text.h"
#include "records/svg_chart.h"
#include "records/throughput.h"
#include "records/unit_outcome.h"
#include "records/yield_groups.h"

namespace dorvel {
namespace {

// Embedded in the page so the file needs nothing outside it; the print rules keep the background
// colours of the port grid on paper and keep a section from splitting across pages.
constexpr const char* kStyle = R"(
body { font-family: sans-serif; margin: 2em; color: #111; max-width: 60em; }
h1 { font-size: 1.6em; margin-bottom: 0.2em; }
h2 { font-size: 1.2em; border-bottom: 1px solid #999; margin-top: 1.6em; }
h3 { font-size: 1em; margin: 0.8em 0 0.3em; }
table { border-collapse: collapse; margin: 0.6em 0; }
th, td { border: 1px solid #bbb; padding: 0.2em 0.6em; text-align: left; vertical-align: top; }
td.n, th.n { text-align: right; }
p.made { color: #444; margin-top: 0; }
svg.chart { display: block; max-width: 100%; height: auto; font-family: sans-serif; }
.ports { display: grid; grid-template-columns: repeat(auto-fill, minmax(10em, 1fr)); gap: 0.4em; }
.port { border: 2px solid #333; padding: 0.4em; }
.port .name { font-weight: bold; overflow-wrap: anywhere; }
.port .yield { font-size: 1.4em; }
.good { background: #c8e6c9; } .fair { background: #fff3b0; } .poor { background: #f4b6b6; }
.none { background: #e0e0e0; }
@media print {
  body { margin: 0; font-size: 10pt; max-width: none; }
  section { break-inside: avoid; }
  * { -webkit-print-color-adjust: exact; print-color-adjust: exact; }
}
)";

// A yield of 0.98 or more is good, from 0.90 up to below 0.98 fair, and lower poor; for example
// 0.95 is fair.
constexpr double kGoodYield = 0.98;
constexpr double kFairYield = 0.90;

// A share is a fraction, so it is scaled by 100 (0.987 becomes 98.7) before FixedNumber; an empty
// optional prints "none judged" rather than 0 %, which keeps "no unit judged" apart from "every
// unit failed".
std::string Percent(const std::optional<double>& share) {
    return share ? FixedNumber(*share * 100.0, 1) + " %" : std::string("none judged");
}

// Returns a class name defined in kStyle; good is tested first, so kGoodYield must stay above
// kFairYield for the fair band to exist.
std::string YieldClass(const std::optional<double>& yield) {
    if (!yield) {
        return "none";
    }
    return *yield >= kGoodYield ? "good" : *yield >= kFairYield ? "fair" : "poor";
}

// Goes through YieldClass so that chart colours can never disagree with the classes of the port
// grid; no yield is grey.
std::string YieldColor(const std::optional<double>& yield) {
    const std::string cls = YieldClass(yield);
    return cls == "good"   ? "#4caf50"
           : cls == "fair" ? "#e0b000"
           : cls == "poor" ? "#d32f2f"
                           : "#9e9e9e";
}

// Every cell's text is escaped here; number only right-aligns the cell through the n class.
std::string Cell(const std::string& raw, bool number = false) {
    return std::string(number ? "<td class=\"n\">" : "<td>") + HtmlText(raw) + "</td>";
}

std::string HeaderRow(const std::vector<std::string>& names) {
    std::string row = "<tr>";
    for (const std::string& name : names) {
        row += "<th>" + HtmlText(name) + "</th>";
    }
    return row + "</tr>\n";
}

// The id is written unescaped and every caller passes a fixed literal; the title is escaped.
std::string Section(const std::string& id, const std::string& title, const std::string& body) {
    return "<section id=\"" + id + "\">\n<h2>" + HtmlText(title) + "</h2>\n" + body +
           "</section>\n";
}

// Lists the filters in the order given, adds a placeholder row when there are none, and always
// ends with the row naming the records' source.
std::string FiltersSection(const ReportContext& context) {
    std::string body = "<table class=\"filters\">\n" + HeaderRow({"Filter", "Value"});
    for (const auto& [name, value] : context.filters) {
        body += "<tr>" + Cell(name) + Cell(value) + "</tr>\n";
    }
    if (context.filters.empty()) {
        body += "<tr><td colspan=\"2\">none: every record</td></tr>\n";
    }
    body += "<tr>" + Cell("records from") + Cell(context.source) + "</tr>\n";
    return Section("filters", "Filters", body + "</table>\n");
}

std::string TotalsSection(const std::vector<UnitRecord>& records) {
    const std::vector<GroupYield> all = YieldBy(records, {});
    // The overall figures are the first row of YieldBy with no grouping; an empty result falls
    // back to a default GroupYield, so the table always has its one data row.
    const GroupYield totals = all.empty() ? GroupYield{} : all.front();
    std::string body =
        "<table class=\"totals\">\n" +
        HeaderRow({"Units", "Passed", "Failed", "Stopped", "Refused", "Yield", "First-pass yield"});
    body += "<tr>" + Cell(std::to_string(totals.units), true) +
            Cell(std::to_string(totals.passed), true) + Cell(std::to_string(totals.failed), true) +
            Cell(std::to_string(totals.stopped), true) +
            Cell(std::to_string(totals.refused), true) + Cell(Percent(totals.yield), true) +
            Cell(Percent(totals.firstPassYield), true) + "</tr>\n</table>\n";
    return Section("totals", "Totals", body);
}

// Hours when the records span three days at most, else days.
GroupBy TimeStep(const std::vector<UnitRecord>& records) {
    // Only records whose time parses count; e.g. a first at 0 s and a last at 259,300 s span just
    // over three days (259,200 s), so days are used.
    std::optional<double> first;
    std::optional<double> last;
    for (const UnitRecord& record : records) {
        if (const auto seconds = SecondsOfRecordTime(record.timeUtc)) {
            first = first ? std::min(*first, *seconds) : *seconds;
            last = last ? std::max(*last, *seconds) : *seconds;
        }
    }
    // No parseable time leaves first empty and picks hours; last is set whenever first is. A span
    // of exactly three days still gives hours, as the test is strictly greater.
    return first && *last - *first > 3 * 24 * 3600.0 ? GroupBy::kDay : GroupBy::kHour;
}

// The first grouping value labels each row, and rows keep the order YieldBy returns.
std::string YieldTable(const std::string& what, const std::vector<GroupYield>& rows) {
    std::string table =
        "<table>\n" + HeaderRow({what, "Units", "Passed", "Failed", "Stopped", "Refused", "Yield"});
    for (const GroupYield& row : rows) {
        table += "<tr>" + Cell(row.values.front()) + Cell(std::to_string(row.units), true) +
                 Cell(std::to_string(row.passed), true) + Cell(std::to_string(row.failed), true) +
                 Cell(std::to_string(row.stopped), true) + Cell(std::to_string(row.refused), true) +
                 Cell(Percent(row.yield), true) + "</tr>\n";
    }
    return table + "</table>\n";
}

std::string YieldOverTimeSection(const std::vector<UnitRecord>& records) {
    const GroupBy step = TimeStep(records);
    const std::vector<GroupYield> rows = YieldBy(records, {step});
    std::vector<ChartBar> bars;
    for (const GroupYield& row : rows) {
        // Bar height is the yield in percent, which is why the chart's maximum is fixed at 100; an
        // unjudged group draws a zero-height grey bar whose label still reads "none judged".
        bars.push_back({row.values.front(), row.yield.value_or(0.0) * 100.0, Percent(row.yield),
                        YieldColor(row.yield)});
    }
    const std::string what = step == GroupBy::kDay ? "Day (UTC)" : "Hour (UTC)";
    return Section("yield-over-time", "Yield over time, by " + std::string(GroupByName(step)),
                   ColumnChart("yield-over-time", bars, 100.0) + YieldTable(what, rows));
}

// Any kind other than failure or stop is drawn yellow.
std::string KindColor(const std::string& kind) {
    return kind == "failure" ? "#d32f2f" : kind == "stop" ? "#757575" : "#e0b000";
}

std::string ParetoSection(const std::vector<UnitRecord>& records) {
    const std::vector<ParetoRow> rows = FailurePareto(records);
    // With no Pareto rows a short note replaces the chart and the table.
    if (rows.empty()) {
        return Section("pareto", "Failure Pareto", "<p>No unit failed.</p>\n");
    }
    std::vector<ChartBar> bars;
    double top = 0.0;
    std::string table =
        "<table>\n" + HeaderRow({"Kind", "Failing line", "Count", "Share", "Cumulative"});
    for (const ParetoRow& row : rows) {
        // An empty failing line gets a visible chart label, while its table cell stays empty.
        bars.push_back({row.line.empty() ? "(no failing line)" : row.line,
                        static_cast<double>(row.count),
                        std::to_string(row.count) + " (" + row.kind + ")", KindColor(row.kind)});
        // top is the largest count and sets the chart's scale; counts 12, 5 and 1 give 12.
        top = std::max(top, static_cast<double>(row.count));
        table += "<tr>" + Cell(row.kind) + Cell(row.line) + Cell(std::to_string(row.count), true) +
                 Cell(Percent(row.share), true) + Cell(Percent(row.cumulative), true) + "</tr>\n";
    }
    const std::string note =
        "<p>Stops (by the operator, or a station stopped before the unit's result) and refusals "
        "before a unit's session are counted apart from the failures and left out of the "
        "yield.</p>\n";
    return Section("pareto", "Failure Pareto",
                   note + RowChart("pareto", bars, top) + table + "</table>\n");
}

// One port's cell; row.values are the station and the port.
std::string PortCell(const GroupYield& row) {
    // The port name is values.back(), escaped; stopped and refused are summed and the clause is
    // left out when both are zero, so 2 stopped and 1 refused read "3 stopped or refused".
    return "<div class=\"port " + YieldClass(row.yield) + "\"><div class=\"name\">" +
           HtmlText(row.values.back()) + "</div><div class=\"yield\">" + Percent(row.yield) +
           "</div><div>" + std::to_string(row.passed) + " passed, " + std::to_string(row.failed) +
           " failed" +
           (row.stopped + row.refused > 0
                ? ", " + std::to_string(row.stopped + row.refused) + " stopped or refused"
                : std::string()) +
           "</div></div>\n";
}

// A grid of ports for each station: a socket of a gang fixture is a port of one station, and a
// bad one must not hide among the same port numbers of other stations.
std::string PortsSection(const std::vector<UnitRecord>& records) {
    // The legend prints the same constants YieldClass uses, with no decimals, so it cannot drift
    // from the colours.
    std::string body = "<p>At least " + FixedNumber(kGoodYield * 100.0, 0) + " % green, at least " +
                       FixedNumber(kFairYield * 100.0, 0) +
                       " % yellow, below red; grey when no unit was judged.</p>\n";
    std::string station;
    bool first = true;
    // Rows of one station must come together: a change of station closes the open grid and opens a
    // new heading and grid, so a station split in two would get two grids.
    for (const GroupYield& row : YieldBy(records, {GroupBy::kStation, GroupBy::kPort})) {
        if (first || row.values.front() != station) {
            station = row.values.front();
            body += std::string(first ? "" : "</div>\n") + "<h3>Station " + HtmlText(station) +
                    "</h3>\n<div class=\"ports\">\n";
            first = false;
        }
        body += PortCell(row);
    }
    // first still true means there were no rows, so no grid was opened and none is closed.
    return Section("ports", "Yield per port", body + (first ? "" : "</div>\n"));
}

std::string ThroughputSection(const std::vector<UnitRecord>& records) {
    const std::vector<StationThroughput> rows = ThroughputByStation(records);
    std::vector<ChartBar> bars;
    double top = 0.0;
    std::string table =
        "<table>\n" + HeaderRow({"Station", "Units", "Working hours", "Units per hour",
                                 "Cycle median (s)", "Cycle 90th percentile (s)"});
    for (const StationThroughput& row : rows) {
        bars.push_back(
            {row.station, row.unitsPerHour, FixedNumber(row.unitsPerHour, 1) + " / h", "#1976d2"});
        // top is the highest units per hour and scales the chart; every bar shares one colour.
        top = std::max(top, row.unitsPerHour);
        table += "<tr>" + Cell(row.station) + Cell(std::to_string(row.units), true) +
                 Cell(FixedNumber(row.hours, 2), true) +
                 Cell(FixedNumber(row.unitsPerHour, 1), true) +
                 Cell(FixedNumber(row.cycleMedianSeconds, 2), true) +
                 Cell(FixedNumber(row.cycleP90Seconds, 2), true) + "</tr>\n";
    }
    return Section("throughput", "Throughput per station",
                   RowChart("throughput", bars, top) + table + "</table>\n");
}

}  // namespace

std::string ProductionReportHtml(const std::vector<UnitRecord>& records,
                                 const ReportContext& context) {
    std::string html =
        "<!DOCTYPE html>\n<html lang=\"en\">\n<head>\n<meta charset=\"utf-8\">\n"
        "<title>Production report</title>\n<style>" +
        std::string(kStyle) + "</style>\n</head>\n<body>\n<h1>Production report</h1>\n";
    html += "<p class=\"made\">" + HtmlText(context.program) + ", " + HtmlText(context.madeUtc) +
            ": " + std::to_string(records.size()) + " records.</p>\n";
    // The sections go in a fixed order: filters, totals, yield over time, Pareto, ports,
    // throughput; each helper walks the records on its own.
    html += FiltersSection(context) + TotalsSection(records) + YieldOverTimeSection(records) +
            ParetoSection(records) + PortsSection(records) + ThroughputSection(records);
    return html + "</body>\n</html>\n";
}

}  // namespace dorvel
