// The units of the window's Start: the units the operator chose, each prepared (serial, record)
// before any is programmed, programmed at once on a worker, and ended (record, serial) when all
// have their results. The rules of a unit are the station engine's (workflow/unit_run.h); this
// file only renders them.
#include <QProgressBar>
#include <csignal>
#include <optional>

#include "config/config_texts.h"
#include "dorvel_version.h"
#include "hid/hid_link.h"
#include "image/image_buffer.h"
#include "isp/chip_table.h"
#include "isp/session_util.h"
#include "platform/paths.h"
#include "records/postgres_store.h"
#include "records/records_conf.h"
#include "records/station_report.h"
#include "ui/main_window.h"
#include "ui/window_station.h"
#include "ui/window_texts.h"

namespace dorvel {
namespace {

// The file the image came from; a package carries its firmware in the program itself.
std::string FirmwareFile(const ImageLoadState& load) {
    if (!load.loadedPath.empty()) {
        return load.loadedPath;
    }
    return ProgramPath();
}

// The ports of the units chosen: the ticked rows of the device list, or the one unit found.
std::vector<std::string> ChosenPorts(const HidLink& link, uint32_t mask) {
    const int found = link.DeviceCount();
    std::vector<std::string> ports;
    if (found <= 1) {
        if (found == 1) {
            ports.emplace_back(link.Table().devices[0].instanceText);
        }
        return ports;
    }
    for (int slot = 0; slot < found && slot < kHidGangSlotCount; ++slot) {
        if ((mask & (1u << slot)) != 0) {
            ports.emplace_back(link.Table().devices[slot].instanceText);
        }
    }
    return ports;
}

bool SerialFamily(int row) {
    const int familyType = g_targetChips[row].familyType;
    return familyType >= kFamily8Bit && familyType <= kFamily8051;
}

}  // namespace

void CKR8M631_ISPDlg::RecordsRefusal(const std::string& reason) {
    m_prompts->ShowMessage(kErrorCaption, "Not programmed: " + reason, PromptIcon::kError);
}

bool CKR8M631_ISPDlg::ReadRecordsSetting() {
    m_rollingFromDatabase = false;
    const std::string conf =
        m_services.recordsConf.empty() ? DesktopConfPath() : m_services.recordsConf;
    const ConfigResult read = ReadRecordsDatabase(conf, m_recordsDb);
    if (!read) {
        RecordsRefusal(read.message());
        return false;
    }
    return true;
}

std::string CKR8M631_ISPDlg::RecordsLocationQuietly() const {
    const std::string conf =
        m_services.recordsConf.empty() ? DesktopConfPath() : m_services.recordsConf;
    std::string location;
    // A configuration that cannot be read is said at the next Start; the menu only leaves the
    // entry out.
    return ReadRecordsDatabase(conf, location) ? location : std::string();
}

void CKR8M631_ISPDlg::SaveProductionReport(const std::string& location) {
    const std::optional<std::string> path = m_prompts->SaveFile(
        window_texts::kProductionReportTitle, "production-report.html", "HTML files (*.html)");
    if (!path) {
        return;
    }
    const ConfigResult written =
        WriteStationReport(location, HostName(), *path,
                           std::string("dorvel-isp ") + DORVEL_ISP_VERSION, &OpenPostgresStore);
    if (!written) {
        m_prompts->ShowMessage(kErrorCaption, written.message(), PromptIcon::kError);
        return;
    }
    m_log->Write("Production report written to " + *path);
}

// What every unit of the Start shares: the records, the serials, the plan.
bool CKR8M631_ISPDlg::OpenStation() {
    m_station = std::make_unique<WindowStation>();
    WindowStation& station = *m_station;
    const int row = m_job->ChipRow();
    const std::string firmware = FirmwareFile(m_load);
    std::string error;
    if (!m_recordsDb.empty()) {
        // A full disk must show as a failed write, not end the program.
        std::signal(SIGXFSZ, SIG_IGN);
        station.records.UsePostgres(&OpenPostgresStore);
        const std::string& chip = m_bPackageMode ? m_load.chipName : m_fileChipName;
        const std::string sha256 = m_bPackageMode ? std::string() : m_load.loadedSha256;
        if (!station.records.Open({m_recordsDb, {}, {}}, chip, firmware, sha256,
                                  WordSum(m_load.image.data(), ImageBuffer::size()), error)) {
            RecordsRefusal(error);
            return false;
        }
    }
    auto plan = std::make_unique<UnitPlan>(*m_job, m_load, station.stops);
    plan->mask = m_selectionMask;
    plan->backend = &m_link.GetBackend();
    // None given: each unit's link keeps its own clock, as the backend asks.
    plan->waiter = m_link.InstalledWaiter();
    plan->records = station.records.Enabled() ? &station.records : nullptr;
    plan->simulated = m_services.simulator != nullptr;
    plan->checkDataEnabled = m_settings.enableCheckData;
    plan->checkDataValue = m_settings.checkData;
    if ((m_job->Rolling() || m_rollingFromDatabase) && SerialFamily(row)) {
        if (m_rollingFromDatabase) {
            SerialCounter counter;
            if (!SerialCounterFor(firmware, m_load.iniPath, row, counter, error)) {
                RecordsRefusal(error);
                return false;
            }
            plan->counter = counter;
        }
        plan->pool = &station.pool.emplace(m_load.iniPath, row, ImageBuffer::size());
    }
    station.plan = std::move(plan);
    return true;
}

// Every unit chosen gets its serial and its record before any is programmed. False when none
// can be programmed; the reason has been shown.
bool CKR8M631_ISPDlg::PrepareUnits() {
    WindowStation& station = *m_station;
    const std::vector<std::string> ports = ChosenPorts(m_link, m_selectionMask);
    // One trace file follows one unit.
    ReportTrace* trace = ports.size() == 1 ? m_services.trace : nullptr;
    std::string firstRefusal;
    bool anyPrepared = false;
    for (size_t i = 0; i < ports.size(); ++i) {
        WindowUnit& unit = station.units.emplace_back();
        unit.run = std::make_unique<UnitRun>(*station.plan, ports[i], trace);
        unit.sink = std::make_unique<QtSessionSink>(this, static_cast<int>(i));
        unit.prepared = unit.run->Prepare();
        anyPrepared = anyPrepared || unit.prepared;
        if (!unit.prepared) {
            unit.result = false;
            const std::string& note = unit.run->Outcome().note;
            m_log->Write(ports[i] + ": " + note);
            if (firstRefusal.empty()) {
                firstRefusal = ports.size() == 1 ? note : ports[i] + ": " + note;
            }
        }
    }
    if (!anyPrepared) {
        m_prompts->ShowMessage(
            kErrorCaption,
            firstRefusal.empty() ? "Not programmed: no unit was chosen." : firstRefusal,
            PromptIcon::kError);
        FinishUnits();
        m_station.reset();
        return false;
    }
    return true;
}

std::vector<std::pair<std::string, std::string>> CKR8M631_ISPDlg::FinishUnits() {
    std::vector<std::pair<std::string, std::string>> failures;
    if (!m_station) {
        return failures;
    }
    for (WindowUnit& unit : m_station->units) {
        const UnitOutcome& outcome = unit.run->Finish();
        const std::string port = unit.run->Instance();
        if (!outcome.passed) {
            failures.emplace_back(port, FirstFailingLine(outcome.log, outcome.note));
        }
        if (outcome.recordLost || (outcome.passed && !outcome.note.empty())) {
            // The record was kept nowhere, or waits in the station's file: the operator must know.
            m_log->Write(port + ": " + outcome.note);
            m_prompts->ShowMessage(kErrorCaption, outcome.note, PromptIcon::kError);
        }
    }
    if (m_station->pool) {
        std::vector<std::string> unused;
        const ConfigResult closed = m_station->pool->Close(unused);
        for (const std::string& serial : unused) {
            m_log->Write("Serial " + serial + " was given back by a failed unit and not used.");
        }
        if (!closed) {
            m_log->Write("The rolling counter could not be moved back: " + closed.message());
        }
    }
    return failures;
}

void CKR8M631_ISPDlg::ShowUnitProgress() {
    if (!m_station || m_station->units.empty()) {
        return;
    }
    // One bar for the whole Start: as far as the slowest unit still running has come.
    int lowest = 100;
    int stage = 3;
    for (const WindowUnit& unit : m_station->units) {
        if (unit.prepared && !unit.result) {
            lowest = std::min(lowest, unit.progress);
            stage = std::min(stage, unit.stage);
        }
    }
    if (lowest == 100 && stage == 3) {
        return;  // every unit has ended: the result shows next
    }
    m_progress->setValue(lowest);
    SetStageText(stage);
}

}  // namespace dorvel
