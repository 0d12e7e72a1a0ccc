#pragma once

#include <cstdint>
#include <optional>
#include <string>
#include <vector>

#include "cli/program_options.h"
#include "cli/progress_view.h"
#include "cli/unit_recorder.h"
#include "hid/hid_backend.h"
#include "hid/report_trace.h"
#include "image/image_load_host.h"
#include "records/serial_counter.h"
#include "workflow/serial_pool.h"
#include "workflow/start_job.h"
#include "workflow/unit_gang.h"

namespace dorvel::cli {

// What one unit's session gave, for the result lines, the summary and the JSON document.
struct DeviceRun {
    int unit = 0;  // 1, 2, ... in the order the units were chosen
    int slot = 0;
    std::string instance;
    bool begun = false;  // false: the run was stopped before this unit began
    bool stopped = false;
    bool success = false;
    std::string serial;  // the rolling value written into the unit, if any
    std::vector<std::string> log;
    std::vector<int> stages;
    std::vector<int> progress;
    double totalTime = 0.0;      // seconds, as the session measured them
    std::string note;            // e.g. the rolling counter could not be taken
    bool recordMissing = false;  // not programmed for want of a record, or its record was lost
};

// What every unit of a run shares; only read while the units run (the pool and the stop group
// are safe from every unit's thread).
struct UnitSetup {
    const ProgramOptions& options;
    int row = 0;
    const ImageLoadState& state;
    const StartJob& job;
    uint32_t mask = 0;
    HidBackend* simulated = nullptr;       // the simulated bench's transport, null for the kernel's
    IniSerialPool* pool = nullptr;         // serials from the INI's "Count", when asked for
    std::optional<SerialCounter> counter;  // serials from the records database instead
    const UnitRecorder&
        records;  // opened for the run; each unit opens its own connection beside it
    StopGroup& stops;
};

// Programs one unit on a link, a session and an image of its own, so that units run at once
// share nothing that changes: its serial taken first, its record around the session.
DeviceRun ProgramUnit(const UnitSetup& setup, int unit, const std::string& instance,
                      ProgressView& view, ReportTrace* trace);

}  // namespace dorvel::cli
