#pragma once

#include <cstdint>
#include <memory>
#include <optional>
#include <string>
#include <utility>
#include <vector>

#include "config/ui_settings.h"
#include "records/station_recorder.h"
#include "workflow/serial_pool.h"
#include "workflow/unit_gang.h"
#include "workflow/unit_run.h"

namespace dorvel {

class HidLink;
class ReportTrace;
class SessionSink;

// What a desktop window does for its Start's station, on the window's thread: the boxes that
// refuse, the session log, and the sink that brings one unit's reports to the window.
class StationWindow {
public:
    virtual ~StationWindow() = default;
    virtual void Refuse(const std::string& text) = 0;
    virtual void LogLine(const std::string& line) = 0;
    virtual std::unique_ptr<SessionSink> SinkFor(int unit) = 0;
};

// What a Start's station is made from, as the window stands once its device search has ended.
struct StationSetup {
    StationSetup(const StartJob& startJob, const ImageLoadState& loaded, HidLink& unitLink)
        : job(startJob), load(loaded), link(unitLink) {}

    const StartJob& job;
    const ImageLoadState& load;
    HidLink& link;                     // the window's link, whose search found the units
    std::string chipName;              // the chip the records name
    std::string firmwareSha256;        // the loaded file's; empty for a package
    std::string recordsDb;             // the line's database; empty keeps no records
    bool rollingFromDatabase = false;  // the database's counter hands out the serials
    bool simulated = false;
    bool checkDataEnabled = false;
    int32_t checkDataValue = 0;
};

// The setup of a desktop window's Start: the package's chip and check data, or the file mode's
// chip and file, with the records database the Start read.
struct WindowState {
    bool packageMode = false;
    const std::string& fileChipName;
    const std::string& recordsDb;
    bool rollingFromDatabase = false;
    bool simulated = false;
    const UiSettings& settings;
};
StationSetup MakeStationSetup(const StartJob& job, const ImageLoadState& load, HidLink& link,
                              const WindowState& window);

// One unit of the window's Start, as the window shows it.
struct StationUnit {
    std::unique_ptr<UnitRun> run;
    std::unique_ptr<SessionSink> sink;
    bool prepared = false;  // its serial and record are ready; its session runs
    int stage = 0;
    int progress = 0;
    std::optional<bool> result;  // its session's result, once it has come
};

// Where the units of a Start stand together: the slowest unit still running.
struct StationProgress {
    int position = 0;
    int stage = 0;
};

// What a desktop window's Start runs: the units chosen, each with its own link, session, serial
// and record, and what they share (the records opened for the run, the companion INI's serials,
// one stop for all). Opened, prepared and finished on the window's thread; programmed on a
// worker.
class WindowStation {
public:
    // The records and serials every unit shares; none, the reason shown, when the run may not
    // begin (records that cannot be opened, a database counter that cannot be read).
    static std::unique_ptr<WindowStation> Open(const StationSetup& setup, StationWindow& window);

    // Every unit chosen (the mask's rows of the device list, or the one unit found) gets its
    // serial and its record before any is programmed. One trace follows one unit. False when
    // none can be programmed: the reason has been shown and the units ended.
    bool PrepareUnits(const HidLink& link, uint32_t mask, ReportTrace* trace,
                      StationWindow& window);

    // The worker's part: every prepared unit at once, each on a thread of its own; true when
    // every unit chosen passed.
    bool ProgramAll(const SessionRunner& runner);

    // Keeps the units' records and settles their serials; the units that failed, each with the
    // first line that says why. What the operator must know (a lost record) is shown and logged.
    std::vector<std::pair<std::string, std::string>> Finish(StationWindow& window);

    // One bar for the whole Start: as far as the slowest unit still running has come; none once
    // every unit has ended.
    std::optional<StationProgress> Slowest() const;

    // Unit INDEX of the Start; none past the last.
    StationUnit* Unit(int index);
    // A unit's log line as the session log keeps it: named by its port when there are several.
    std::string LogLineOf(int unit, const std::string& text) const;
    size_t UnitCount() const { return m_units.size(); }
    bool Several() const { return m_units.size() > 1; }
    StopGroup& Stops() { return m_stops; }

private:
    StopGroup m_stops;
    std::optional<IniSerialPool> m_pool;
    StationRecorder m_records;
    std::unique_ptr<UnitPlan> m_plan;
    std::vector<StationUnit> m_units;
    bool m_finished = false;
};

// The ports of the units chosen: the ticked rows of the device list, or the one unit found.
std::vector<std::string> ChosenPorts(const HidLink& link, uint32_t mask);

}  // namespace dorvel
