#pragma once

#include <memory>
#include <optional>
#include <string>
#include <vector>

#include "records/station_recorder.h"
#include "ui/session_sink_qt.h"
#include "workflow/serial_pool.h"
#include "workflow/unit_gang.h"
#include "workflow/unit_run.h"

namespace dorvel {

// One unit of the window's Start, as the window shows it.
struct WindowUnit {
    std::unique_ptr<UnitRun> run;
    std::unique_ptr<QtSessionSink> sink;
    bool prepared = false;  // its serial and record are ready; its session runs
    int stage = 0;
    int progress = 0;
    std::optional<bool> result;  // its session's result, once it has come
};

// What the window's Start runs: the units chosen, each with its own link, session, serial and
// record, and what they share (the records opened for the run, the companion INI's serials, one
// stop for all).
struct WindowStation {
    StopGroup stops;
    std::optional<IniSerialPool> pool;
    StationRecorder records;
    std::unique_ptr<UnitPlan> plan;
    std::vector<WindowUnit> units;
};

}  // namespace dorvel
