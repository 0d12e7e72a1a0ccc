// The units of a desktop window's Start: the units the operator chose, each prepared (serial,
// record) before any is programmed, programmed at once on a worker, and ended (record, serial)
// when all have their results.
#include "workflow/window_station.h"

#include <algorithm>

#include "config/config_texts.h"
#include "hid/hid_link.h"
#include "image/image_buffer.h"
#include "isp/chip_table.h"
#include "isp/session_util.h"
#include "platform/paths.h"
#include "records/postgres_store.h"
#include "records/serial_counter.h"

namespace dorvel {
namespace {

// The file the image came from; a package carries its firmware in the program itself.
std::string FirmwareFile(const ImageLoadState& load) {
    // An empty loaded path means the image came from a package, so the records name this program's
    // own file.
    return load.loadedPath.empty() ? ProgramPath() : load.loadedPath;
}

bool SerialFamily(int row) {
    const int familyType = g_targetChips[row].familyType;
    // Serials apply only to rows whose family type lies from kFamily8Bit to kFamily8051 inclusive,
    // which depends on the order of those constants.
    return familyType >= kFamily8Bit && familyType <= kFamily8051;
}

std::string NotProgrammed(const std::string& reason) {
    return "Not programmed: " + reason;
}

}  // namespace

StationSetup MakeStationSetup(const StartJob& job, const ImageLoadState& load, HidLink& link,
                              const WindowState& window) {
    StationSetup setup(job, load, link);
    // A package names its own chip and carries no file hash; file mode takes the window's chip
    // name and the loaded file's SHA-256.
    setup.chipName = window.packageMode ? load.chipName : window.fileChipName;
    setup.firmwareSha256 = window.packageMode ? std::string() : load.loadedSha256;
    setup.recordsDb = window.recordsDb;
    setup.rollingFromDatabase = window.rollingFromDatabase;
    setup.simulated = window.simulated;
    setup.checkDataEnabled = window.settings.enableCheckData;
    setup.checkDataValue = window.settings.checkData;
    return setup;
}

std::vector<std::string> ChosenPorts(const HidLink& link, uint32_t mask) {
    const int found = link.DeviceCount();
    std::vector<std::string> ports;
    // With zero or one device the mask is ignored: a single device is always chosen, and none
    // gives an empty list.
    if (found <= 1) {
        if (found == 1) {
            ports.emplace_back(link.Table().devices[0].instanceText);
        }
        return ports;
    }
    // Bits past the device count or the gang's capacity are ignored; for example, mask 0b101 with
    // three devices picks slots 0 and 2.
    for (int slot = 0; slot < found && slot < kHidGangSlotCount; ++slot) {
        if ((mask & (1u << slot)) != 0) {
            ports.emplace_back(link.Table().devices[slot].instanceText);
        }
    }
    return ports;
}

std::unique_ptr<WindowStation> WindowStation::Open(const StationSetup& setup,
                                                   StationWindow& window) {
    auto station = std::make_unique<WindowStation>();
    const int row = setup.job.ChipRow();
    const std::string firmware = FirmwareFile(setup.load);
    std::string error;
    // Records open only when a database is named; otherwise m_records stays disabled and no unit
    // keeps a record.
    if (!setup.recordsDb.empty()) {
        station->m_records.UsePostgres(&OpenPostgresStore);
        if (!station->m_records.Open(
                {setup.recordsDb, {}, {}}, setup.chipName, firmware, setup.firmwareSha256,
                WordSum(setup.load.image.data(), ImageBuffer::size()), error)) {
            window.Refuse(NotProgrammed(error));
            return nullptr;
        }
    }
    // The plan refers to the station's stop group, so the station must outlive every unit built
    // from it.
    auto plan = std::make_unique<UnitPlan>(setup.job, setup.load, station->m_stops);
    plan->backend = &setup.link.GetBackend();
    // None given: each unit's link keeps its own clock, as the backend asks.
    plan->waiter = setup.link.InstalledWaiter();
    // Units open their own connection beside these records only when the records are enabled.
    plan->records = station->m_records.Enabled() ? &station->m_records : nullptr;
    plan->simulated = setup.simulated;
    plan->checkDataEnabled = setup.checkDataEnabled;
    plan->checkDataValue = setup.checkDataValue;
    // Serials are handed out only for a family that supports them; otherwise pool and counter stay
    // empty and Reserve takes no serial.
    if ((setup.job.Rolling() || setup.rollingFromDatabase) && SerialFamily(row)) {
        if (setup.rollingFromDatabase) {
            SerialCounter counter;
            if (!SerialCounterFor(firmware, setup.load.iniPath, row, counter, error)) {
                window.Refuse(NotProgrammed(error));
                return nullptr;
            }
            // The pool is still made when a database counter exists, so Reserve can raise the
            // INI's rolling counter past each database serial.
            plan->counter = counter;
        }
        plan->pool = &station->m_pool.emplace(setup.load.iniPath, row, ImageBuffer::size());
    }
    station->m_plan = std::move(plan);
    return station;
}

bool WindowStation::PrepareUnits(const HidLink& link, uint32_t mask, ReportTrace* trace,
                                 StationWindow& window) {
    m_plan->mask = mask;
    const std::vector<std::string> ports = ChosenPorts(link, mask);
    // A trace goes to a unit only when exactly one is chosen, since one trace follows one unit.
    ReportTrace* unitTrace = ports.size() == 1 ? trace : nullptr;
    std::string firstRefusal;
    bool anyPrepared = false;
    for (size_t i = 0; i < ports.size(); ++i) {
        // Every chosen port gets a unit, prepared or not, so Finish ends each of them.
        StationUnit& unit = m_units.emplace_back();
        unit.run = std::make_unique<UnitRun>(*m_plan, ports[i], unitTrace);
        unit.sink = window.SinkFor(static_cast<int>(i));
        unit.prepared = unit.run->Prepare();
        anyPrepared = anyPrepared || unit.prepared;
        if (!unit.prepared) {
            unit.result = false;
            const std::string& note = unit.run->Outcome().note;
            window.LogLine(ports[i] + ": " + note);
            if (firstRefusal.empty()) {
                // Only the first refusal is shown in a box, and with a single unit it appears
                // without its port prefix.
                firstRefusal = ports.size() == 1 ? note : ports[i] + ": " + note;
            }
        }
    }
    // When no unit could be prepared, the station is finished at once and nothing is left to
    // program.
    if (!anyPrepared) {
        window.Refuse(firstRefusal.empty() ? NotProgrammed("no unit was chosen.") : firstRefusal);
        Finish(window);
        return false;
    }
    return true;
}

bool WindowStation::ProgramAll(const SessionRunner& runner) {
    std::vector<StationUnit*> running;
    for (StationUnit& unit : m_units) {
        if (unit.prepared) {
            running.push_back(&unit);
        }
    }
    // The index counts within running, not m_units, so unprepared units are skipped; all of them
    // share the station's stop group.
    RunUnits(static_cast<int>(running.size()), 0, m_stops, [&](int index) {
        StationUnit& unit = *running[static_cast<size_t>(index)];
        unit.run->Program(*unit.sink, runner);
    });
    bool allPassed = true;
    for (const StationUnit& unit : m_units) {
        // An unprepared unit counts as failed, so true means every chosen unit passed.
        allPassed = allPassed && unit.prepared && unit.run->Outcome().passed;
    }
    return allPassed;
}

std::vector<std::pair<std::string, std::string>> WindowStation::Finish(StationWindow& window) {
    std::vector<std::pair<std::string, std::string>> failures;
    // Finish runs once; a second call returns an empty list.
    if (m_finished) {
        return failures;
    }
    m_finished = true;
    for (StationUnit& unit : m_units) {
        const UnitOutcome& outcome = unit.run->Finish();
        const std::string port = unit.run->Instance();
        if (!outcome.passed) {
            failures.emplace_back(port, FirstFailingLine(outcome.log, outcome.note));
        }
        if (outcome.recordLost || (outcome.passed && !outcome.note.empty())) {
            // The record was kept nowhere, or waits in the station's file: the operator must know.
            window.LogLine(port + ": " + outcome.note);
            window.Refuse(outcome.note);
        }
    }
    if (m_pool) {
        std::vector<std::string> unused;
        // Closing the pool reports the serials given back and never used, and whether its rolling
        // counter could be moved back.
        const ConfigResult closed = m_pool->Close(unused);
        for (const std::string& serial : unused) {
            window.LogLine("Serial " + serial + " was given back by a failed unit and not used.");
        }
        if (!closed) {
            window.LogLine("The rolling counter could not be moved back: " + closed.message());
        }
    }
    return failures;
}

StationUnit* WindowStation::Unit(int index) {
    return index >= 0 && static_cast<size_t>(index) < m_units.size()
               ? &m_units[static_cast<size_t>(index)]
               : nullptr;
}

std::string WindowStation::LogLineOf(int unit, const std::string& text) const {
    // With a single unit, or an index out of range, the text passes through unchanged.
    if (!Several() || unit < 0 || static_cast<size_t>(unit) >= m_units.size()) {
        return text;
    }
    return m_units[static_cast<size_t>(unit)].run->Instance() + ": " + text;
}

std::optional<StationProgress> WindowStation::Slowest() const {
    // Starts from the ceiling of position 100 and stage 3; each prepared unit without a result
    // lowers the two separately, so they may come from different units.
    StationProgress slowest{100, 3};
    for (const StationUnit& unit : m_units) {
        if (unit.prepared && !unit.result) {
            slowest.position = std::min(slowest.position, unit.progress);
            slowest.stage = std::min(slowest.stage, unit.stage);
        }
    }
    if (slowest.position == 100 && slowest.stage == 3) {
        return std::nullopt;  // every unit has ended: the result shows next
    }
    return slowest;
}

}  // namespace dorvel
