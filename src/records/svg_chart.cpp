/*
 * Renders bar charts as SVG strings in a fixed 720-unit-wide viewBox. Small helpers write the svg
 * element, titled rectangles and text, printing every number with one decimal and escaping texts
 * with HtmlText. ColumnChart draws vertical bars over a three-line scale with rotated labels
 * underneath. RowChart draws one horizontal bar per row with its label to the left. In both, a
 * bar's length is its value's fraction of topValue clamped to 0..1, so values above the top draw
 * at full length.
 */
#include "records/svg_chart.h"

#include <algorithm>

#include "records/html_text.h"

namespace dorvel {
namespace {

constexpr double kWidth = 720.0;
constexpr double kColumnPlotHeight = 180.0;
constexpr double kColumnLabelRoom = 100.0;
constexpr double kColumnAxisRoom = 110.0;  // the scale, and room for the first rotated label
constexpr double kColumnMaxSlot = 70.0;
constexpr double kRowHeight = 22.0;
// Row bars start at this x; row labels end 6 units to its left.
constexpr double kRowLabelRoom = 300.0;
constexpr size_t kRowLabelCharacters = 45;
constexpr size_t kColumnLabelCharacters = 18;

std::string Number(double value) {
    return FixedNumber(value, 1);
}

// Width and height equal the viewBox, so one unit is one pixel. The escaped name serves as both an
// extra class and the aria-label.
std::string Open(const std::string& name, double height) {
    return "<svg xmlns=\"http://www.w3.org/2000/svg\" class=\"chart " + HtmlText(name) +
           "\" role=\"img\" aria-label=\"" + HtmlText(name) + "\" viewBox=\"0 0 " + Number(kWidth) +
           " " + Number(height) + "\" width=\"" + Number(kWidth) + "\" height=\"" + Number(height) +
           "\">\n";
}

std::string Rect(double x, double y, double width, double height, const std::string& color,
                 const std::string& title) {
    // Negative sizes are clamped to 0 because SVG treats a negative rect width or height as an
    // error; the title child is the hover text.
    return "<rect x=\"" + Number(x) + "\" y=\"" + Number(y) + "\" width=\"" +
           Number(std::max(width, 0.0)) + "\" height=\"" + Number(std::max(height, 0.0)) +
           "\" fill=\"" + HtmlText(color) + "\" stroke=\"#333\" stroke-width=\"0.5\"><title>" +
           HtmlText(title) + "</title></rect>\n";
}

std::string Text(double x, double y, const std::string& anchor, const std::string& text,
                 const std::string& extra = {}) {
    // anchor and extra are inserted unescaped, so callers pass only literal attribute text there;
    // the body text is escaped.
    return "<text x=\"" + Number(x) + "\" y=\"" + Number(y) + "\" text-anchor=\"" + anchor + "\"" +
           extra + ">" + HtmlText(text) + "</text>\n";
}

double Fraction(double value, double topValue) {
    // A topValue of 0 or less draws every bar at zero length instead of dividing by zero; value 30
    // against top 20 gives 1.5, clamped to 1.
    return topValue > 0.0 ? std::clamp(value / topValue, 0.0, 1.0) : 0.0;
}

}  // namespace

std::string ColumnChart(const std::string& name, const std::vector<ChartBar>& bars,
                        double topValue) {
    // That is 180 for the plot, 100 for rotated labels and a 20-unit margin above, 300 in all.
    const double height = kColumnPlotHeight + kColumnLabelRoom + 20.0;
    std::string svg = Open(name, height);
    const double top = 20.0;
    const double base = top + kColumnPlotHeight;
    const double left = kColumnAxisRoom;
    // The scale: its top, its middle and its foot, as light lines across the plot.
    for (double part : {0.0, 0.5, 1.0}) {
        // Part 0 is the base line, drawn dark; with topValue 40 the scale reads 0, 20 and 40.
        const double y = base - part * kColumnPlotHeight;
        svg += "<line x1=\"" + Number(left) + "\" y1=\"" + Number(y) + "\" x2=\"" + Number(kWidth) +
               "\" y2=\"" + Number(y) + "\" stroke=\"" + (part == 0.0 ? "#333" : "#ccc") + "\"/>\n";
        svg +=
            Text(left - 4.0, y + 4.0, "end", FixedNumber(part * topValue, 0), " font-size=\"10\"");
    }
    // 720 minus 110 for the scale leaves 610 units for bars.
    const double plot = kWidth - left;
    // A bar is never wider than kColumnMaxSlot: one hour of records is a column, not a wall.
    const double slot =
        bars.empty() ? plot : std::min(kColumnMaxSlot, plot / static_cast<double>(bars.size()));
    // At most about 40 labels fit under the bars; the others are in the table below the chart.
    const size_t labelEvery = std::max<size_t>(1, (bars.size() + 39) / 40);
    for (size_t i = 0; i < bars.size(); ++i) {
        const ChartBar& bar = bars[i];
        const double barHeight = Fraction(bar.value, topValue) * kColumnPlotHeight;
        const double x = left + slot * static_cast<double>(i);
        const double middle = x + slot / 2.0;
        // The bar fills the middle 80% of its slot, leaving 10% on each side.
        svg += Rect(x + slot * 0.1, base - barHeight, slot * 0.8, barHeight, bar.color,
                    bar.label + ": " + bar.valueText);
        if (bars.size() <= 40) {
            svg +=
                Text(middle, base - barHeight - 4.0, "middle", bar.valueText, " font-size=\"10\"");
        }
        if (i % labelEvery == 0) {
            // Each label is rotated -45 degrees about a point 12 units under the bar's middle and
            // anchored at its end, so it runs down to the left.
            const std::string rotate = " font-size=\"10\" transform=\"rotate(-45 " +
                                       Number(middle) + " " + Number(base + 12.0) + ")\"";
            svg += Text(middle, base + 12.0, "end", ShortText(bar.label, kColumnLabelCharacters),
                        rotate);
        }
    }
    return svg + "</svg>\n";
}

std::string RowChart(const std::string& name, const std::vector<ChartBar>& bars, double topValue) {
    // At least one row of height is kept, so an empty chart is 32 high; three bars give 76.
    const double height = std::max(1.0, static_cast<double>(bars.size())) * kRowHeight + 10.0;
    std::string svg = Open(name, height);
    // 60 units to the right are left for the value text after the longest bar, leaving 360 for bar
    // length.
    const double plot = kWidth - kRowLabelRoom - 60.0;
    for (size_t i = 0; i < bars.size(); ++i) {
        const ChartBar& bar = bars[i];
        const double y = 5.0 + kRowHeight * static_cast<double>(i);
        const double length = Fraction(bar.value, topValue) * plot;
        svg += Text(kRowLabelRoom - 6.0, y + 15.0, "end", ShortText(bar.label, kRowLabelCharacters),
                    " font-size=\"11\"");
        svg += Rect(kRowLabelRoom, y + 3.0, length, kRowHeight - 6.0, bar.color,
                    bar.label + ": " + bar.valueText);
        svg += Text(kRowLabelRoom + length + 4.0, y + 15.0, "start", bar.valueText,
                    " font-size=\"11\"");
    }
    return svg + "</svg>\n";
}

}  // namespace dorvel
