// The window's end of its Start's station (workflow/window_station.h): the records setting it
// reads, the boxes, log lines and sinks it gives the station, and the one bar it shows for all
// the units.
#include <QProgressBar>
#include <csignal>
#include <optional>

#include "config/config_texts.h"
#include "dorvel_version.h"
#include "platform/paths.h"
#include "records/postgres_store.h"
#include "records/records_conf.h"
#include "records/station_report.h"
#include "ui/main_window.h"
#include "ui/session_sink_qt.h"
#include "ui/window_texts.h"

namespace dorvel {

void CKR8M631_ISPDlg::Refuse(const std::string& text) {
    m_prompts->ShowMessage(kErrorCaption, text, PromptIcon::kError);
}

void CKR8M631_ISPDlg::LogLine(const std::string& line) {
    m_log->Write(line);
}

std::unique_ptr<SessionSink> CKR8M631_ISPDlg::SinkFor(int unit) {
    return std::make_unique<QtSessionSink>(this, unit);
}

void CKR8M631_ISPDlg::RecordsRefusal(const std::string& reason) {
    Refuse("Not programmed: " + reason);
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
    if (!m_recordsDb.empty()) {
        // A full disk must show as a failed write, not end the program.
        std::signal(SIGXFSZ, SIG_IGN);
    }
    const WindowState state{m_bPackageMode,
                            m_fileChipName,
                            m_recordsDb,
                            m_rollingFromDatabase,
                            m_services.simulator != nullptr,
                            m_settings};
    const StationSetup setup = MakeStationSetup(*m_job, m_load, m_link, state);
    m_station = WindowStation::Open(setup, *this);
    return m_station != nullptr;
}

bool CKR8M631_ISPDlg::PrepareUnits() {
    return m_station->PrepareUnits(m_link, m_selectionMask, m_services.trace, *this);
}

std::vector<std::pair<std::string, std::string>> CKR8M631_ISPDlg::FinishUnits() {
    return m_station ? m_station->Finish(*this)
                     : std::vector<std::pair<std::string, std::string>>();
}

void CKR8M631_ISPDlg::ShowUnitProgress() {
    const std::optional<StationProgress> slowest = m_station ? m_station->Slowest() : std::nullopt;
    if (!slowest) {
        return;  // every unit has ended: the result shows next
    }
    m_progress->setValue(slowest->position);
    SetStageText(slowest->stage);
}

}  // namespace dorvel
