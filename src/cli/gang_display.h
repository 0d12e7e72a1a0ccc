#pragma once

#include <memory>
#include <mutex>
#include <string>
#include <vector>

#include "cli/progress_view.h"

namespace dorvel::cli {

// The units of a gang on stderr, whose sessions report from threads of their own. On a terminal
// every unit has a line (port, stage, bar, percent) updated in place; otherwise each report is a
// plain line that starts with the unit's port.
class GangDisplay {
public:
    explicit GangDisplay(const std::vector<std::string>& ports);
    ~GangDisplay();
    GangDisplay(const GangDisplay&) = delete;
    GangDisplay& operator=(const GangDisplay&) = delete;

    ProgressView& View(int unit);

private:
    class UnitLine;
    friend class UnitLine;

    void Changed(const UnitLine& line);
    void Print(const UnitLine& line, const std::string& text);
    bool Ask(const UnitLine& line, const std::string& question, bool assumeYes);
    void Redraw();
    std::string Render(const UnitLine& line) const;

    std::mutex m_mutex;
    bool m_terminal;
    int m_columns;
    bool m_drawn = false;  // the lines are on the screen, the cursor below the last one
    size_t m_portWidth = 0;
    std::vector<std::unique_ptr<UnitLine>> m_lines;
};

}  // namespace dorvel::cli
