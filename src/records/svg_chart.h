#pragma once

#include <string>
#include <vector>

namespace dorvel {

// One bar of a chart. Texts are raw (from the records); the chart escapes them.
struct ChartBar {
    std::string label;      // under or beside the bar
    double value = 0.0;     // its length, against the chart's top value
    std::string valueText;  // written at the bar's end
    std::string color;      // a CSS colour
};

// Inline SVG bar charts: no script, no external file, readable printed in black and white (every
// bar carries its value as text). `name` is the chart's accessible name and its class.
std::string ColumnChart(const std::string& name, const std::vector<ChartBar>& bars,
                        double topValue);
std::string RowChart(const std::string& name, const std::vector<ChartBar>& bars, double topValue);

}  // namespace dorvel
