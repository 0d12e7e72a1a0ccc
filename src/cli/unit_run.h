#pragma once

#include <string>
#include <vector>

#include "cli/program_options.h"
#include "cli/progress_view.h"
#include "hid/report_trace.h"
#include "workflow/unit_run.h"

namespace dorvel::cli {

// What one unit's session gave, for the result lines, the summary and the JSON document.
struct DeviceRun {
    int unit = 0;  // 1, 2, ... in the order the units were chosen
    int slot = 0;
    std::string instance;
    bool begun = false;  // false: the run was stopped before this unit began
    bool stopped = false;
    bool success = false;
    std::string serial;      // the rolling value written into the unit, if any
    std::string serialFate;  // used, spent or returned
    std::vector<std::string> log;
    std::vector<int> stages;
    std::vector<int> progress;
    std::vector<std::string> questions;  // asked during the session (the X'tal question)
    double totalTime = 0.0;              // seconds, as the session measured them
    std::string note;                    // e.g. the rolling counter could not be taken
    // The unit was not programmed for want of a record or a serial, or its record was lost.
    bool recordMissing = false;
    bool recordLost = false;  // it was programmed, and its record was kept nowhere
};

// Programs one unit through the station engine and renders it on the terminal.
DeviceRun ProgramUnit(const UnitPlan& plan, const ProgramOptions& options, int unit,
                      const std::string& instance, ProgressView& view, ReportTrace* trace);

}  // namespace dorvel::cli
