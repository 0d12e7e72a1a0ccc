// Start and the units it runs on the worker, the worker's reports, the result rules, and device
// presence. The rules of Start and of a unit are the station engine's (workflow/start_job.h,
// workflow/unit_run.h); this file only renders them.
#include <windows.h>

#include <dbt.h>

#include <algorithm>

#include "config/config_texts.h"
#include "config/device_search.h"
#include "hid/hid_link.h"
#include "image/image_buffer.h"
#include "isp/chip_table.h"
#include "isp/session_util.h"
#include "isp/window_texts.h"
#include "platform/paths.h"
#include "records/postgres_store.h"
#include "records/records_conf.h"
#include "records/serial_counter.h"
#include "win32/main_window.h"
#include "win32/station.h"

namespace dorvel {
namespace {

using namespace window_texts;

constexpr int kDeviceSettleMs = 3000;
constexpr COLORREF kGreen = RGB(0, 255, 0);
constexpr COLORREF kRed = RGB(255, 0, 0);

bool SerialFamily(int row) {
    const int familyType = g_targetChips[row].familyType;
    return familyType >= kFamily8Bit && familyType <= kFamily8051;
}

MainWindow* WindowOf(HWND hwnd) {
    return reinterpret_cast<MainWindow*>(GetWindowLongPtrW(hwnd, GWLP_USERDATA));
}

}  // namespace

// ---- the worker's end ----

template <typename Call>
void Win32SessionSink::OnWindowThread(Call&& call) {
    if (GetWindowThreadProcessId(m_window, nullptr) == GetCurrentThreadId()) {
        call();
        return;
    }
    // SendMessage returns once the window's thread has run the call; meanwhile that thread keeps
    // serving its own boxes and timers.
    std::function<void()> wrapped = [&call] { call(); };
    SendMessageW(m_window, kMsgCall, 0, reinterpret_cast<LPARAM>(&wrapped));
}

void Win32SessionSink::Log(const std::string& text) {
    OnWindowThread([this, &text] { WindowOf(m_window)->OnIspLog(text, m_unit); });
}

void Win32SessionSink::Stage(int code) {
    OnWindowThread([this, code] { WindowOf(m_window)->OnIspStage(code, m_unit); });
}

void Win32SessionSink::Progress(int position) {
    OnWindowThread([this, position] { WindowOf(m_window)->OnIspProgress(position, m_unit); });
}

bool Win32SessionSink::ConfirmXtal(const std::string& question) {
    bool answer = false;
    OnWindowThread([this, &question, &answer] {
        // Yes changes the chip's oscillator option: a reflex Enter must answer No.
        answer = WindowOf(m_window)->m_prompts.AskYesNoDefaultNo(kApplicationCaption, question,
                                                                 PromptIcon::kQuestion);
    });
    return answer;
}

void Win32SessionSink::Result(bool success) {
    PostMessageW(m_window, kMsgUnitResult, static_cast<WPARAM>(m_unit), success ? 1 : 0);
}

// ---- small state ----

void MainWindow::Defer(int ms, std::function<void()> then) {
    const UINT_PTR id = ++m_nextTimer;
    m_deferred[id] = std::move(then);
    SetTimer(m_hwnd, id, static_cast<UINT>(std::max(ms, 1)), nullptr);
}

void MainWindow::SetStartEnabled(bool enabled) {
    if (m_startEnabled != enabled) {
        m_startEnabled = enabled;
        Invalidate();
    }
}

void MainWindow::SetProgramMessage(const std::string& text) {
    m_programMessage = text;
    Invalidate();
}

void MainWindow::SetProgress(int position) {
    m_progress = position;
    Invalidate();
}

void MainWindow::SetProgressColour(COLORREF colour) {
    m_progressColour = colour;
    Invalidate();
}

void MainWindow::AppendLog(const std::string& text) {
    m_log.Write(text);
}

void MainWindow::ReleaseStartLock() {
    if (m_bStartLocked) {
        m_bStartLocked = false;
        SetStartEnabled(true);
    }
}

// ---- Start ----

// What Start is to do, as the window stands when it is pressed.
StartRequest MainWindow::MakeStartRequest() const {
    StartRequest request;
    request.chipName = m_bPackageMode ? m_load.chipName : m_fileChipName;
    request.password = PasswordText();
    request.specialPids = m_settings.specialPids;
    request.vidBox = m_vid;
    request.pidBox = m_pid;
    request.checkBootLoaderId = m_settings.checkBootLoaderId;
    request.rolling = !m_bPackageMode && SerialFamily(FindChipRow(request.chipName.c_str()))
                          ? RollingTicked()
                          : m_load.rollingEnabled;
    request.codeSecurity = m_load.codeSecurity;
    request.checkDeviceCmd = m_settings.checkDeviceCmd;
    return request;
}

void MainWindow::PrepareSimulator(int chipRow) {
    if (m_services.simulator != nullptr) {
        m_services.simulator->Prepare(chipRow, m_load.image.data());
    }
}

void MainWindow::OnStart() {
    if (m_settings.deviceChangeCheck && m_settings.programOneTime) {
        m_bStartLocked = true;
        SetStartEnabled(false);
    }
    if (m_bSessionRunning || m_bStarting) {
        return;
    }
    // Programming an image that never loaded would report a success for nothing.
    if (!m_bPackageMode && !m_imageLoaded) {
        m_prompts.ShowMessage(kErrorCaption, kNoImageLoaded, PromptIcon::kNone);
        return;
    }
    SetProgressColour(kGreen);
    if (m_bBarShowsFailure) {
        SetProgress(0);
        m_bBarShowsFailure = false;
    }
    if (!ReadRecordsSetting()) {
        ReleaseStartLock();
        return;
    }
    StartRequest request = MakeStartRequest();
    const int familyType = g_targetChips[FindChipRow(request.chipName.c_str())].familyType;
    // With a records database the line's serials come from its counter; the INI only seeds it.
    m_rollingFromDatabase = !m_recordsDb.empty() && request.rolling && familyType >= kFamily8Bit &&
                            familyType <= kFamily8051;
    if (m_rollingFromDatabase) {
        request.rolling = false;
    }
    m_job.emplace(std::move(request), m_load, m_prompts, m_link);
    m_load.chipIndex = m_job->ChipRow();
    if (!m_job->CheckPassword()) {
        return;
    }
    m_bStarting = true;
    Invalidate();
    Defer(kSearchPauseMs, [this] { ContinueStart(); });
}

void MainWindow::ContinueStart() {
    PrepareSimulator(m_job->ChipRow());
    // Start programs every unit attached that the operator chooses: as many as a gang holds.
    m_link.SetSlotCapacity(kHidGangSlotCount);
    const bool found = m_job->FindDevice();
    const int surplus = m_link.SurplusDevices();
    m_link.SetSlotCapacity(kHidSlotCount);
    if (!found) {
        m_bStarting = false;
        Invalidate();
        return;
    }
    if (surplus > 0) {
        // Units nobody could choose would stay unprogrammed without a word.
        m_prompts.ShowMessage(kErrorCaption,
                              "Not programmed: " + SurplusText(surplus) + ". Unplug them first.",
                              PromptIcon::kError);
        m_bStarting = false;
        ReleaseStartLock();
        Invalidate();
        return;
    }
    m_load.chipIndex = m_job->ChipRow();
    const int count = m_link.DeviceCount();
    if (count > 1) {
        const std::optional<uint32_t> chosen = ChooseUnits(m_instance, m_hwnd, m_link);
        if (!chosen) {
            m_job->MarkNotChosen();
            m_bStarting = false;
            Invalidate();
            return;
        }
        m_selectionMask = *chosen;
        Defer(kChoicePauseMs, [this] { LaunchSession(); });
        return;
    }
    m_selectionMask = static_cast<uint32_t>(count);
    LaunchSession();
}

void MainWindow::LaunchSession() {
    m_bStarting = false;
    if (!m_bPackageMode && SerialFamily(m_job->ChipRow())) {
        m_load.rollingEnabled = m_job->Rolling() || m_rollingFromDatabase;
    }
    // No unit is programmed without the serial it was meant to get, nor while its record has
    // nowhere to go.
    if (!OpenStation() || !PrepareUnits()) {
        m_station.reset();
        ReleaseStartLock();
        Invalidate();
        return;
    }
    if (!m_bPackageMode) {
        m_load.chipName = m_fileChipName;
    }
    m_load.chipIndex = m_job->ChipRow();
    SetProgramMessage(m_settings.startMsg);
    AppendLog(m_settings.startMsg);
    m_lastFailures.clear();
    m_failureLine.clear();
    m_stageText = kStageNames[0];
    m_bSessionRunning = true;
    EnableFileModeBoxes(false);
    if (!StartWorker()) {
        m_bSessionRunning = false;
        m_log.Write(kWorkerFailed);
        FinishUnits();
        m_station.reset();
        AppendLog(m_settings.failMsg);
        SetProgramMessage(m_settings.failMsg);
        SetProgressColour(kRed);
        return;
    }
    Invalidate();
}

bool MainWindow::StartWorker() {
    JoinWorker();
    m_stopRequested = false;
    m_workerFinished = false;
    WindowStation* station = m_station.get();
    HWND hwnd = m_hwnd;
    try {
        m_worker = std::thread([this, station, hwnd] {
            SetThreadPriority(GetCurrentThread(), THREAD_PRIORITY_HIGHEST);
            // Every chosen unit at once, each on a thread of its own.
            const bool allPassed = station->ProgramAll(SessionRunner());
            m_workerFinished = true;
            // Posted after every unit's result: the window ends the Start once it has them all.
            PostMessageW(hwnd, kMsgAllEnded, allPassed ? 1 : 0, 0);
        });
    } catch (const std::system_error&) {
        m_workerFinished = true;
        return false;
    }
    m_workerActive = true;
    return true;
}

void MainWindow::JoinWorker() {
    if (m_worker.joinable()) {
        m_worker.join();
    }
}

bool MainWindow::ConfirmCloseDuringSession() {
    const std::string caption = m_settings.title.empty() ? kApplicationCaption : m_settings.title;
    // Enter is the operator's Start key: it must never stop a session by accident.
    m_bAskingToStop = true;
    const bool stop = m_prompts.AskYesNoDefaultNo(caption, kStopQuestion, PromptIcon::kWarning);
    m_bAskingToStop = false;
    return stop;
}

void MainWindow::StopSessionAndWait() {
    const bool stopped = !m_workerFinished.load();
    m_stopRequested = true;
    if (m_station) {
        m_station->Stops().RequestAll();
    }
    // The worker may be waiting for this thread to handle a report: keep serving those (sent
    // messages are delivered while this thread looks for messages) until it has ended.
    while (!m_workerFinished.load()) {
        MSG message;
        PeekMessageW(&message, nullptr, 0, 0, PM_NOREMOVE);
        MsgWaitForMultipleObjects(0, nullptr, FALSE, 20, QS_SENDMESSAGE);
    }
    JoinWorker();
    m_workerActive = false;
    // The units' results are unknown: a serial already in a unit is never given back.
    FinishUnits();
    m_station.reset();
    if (stopped) {
        m_log.Write(kStoppedLine);
    }
}

// ---- worker reports ----

void MainWindow::OnIspLog(const std::string& text, int unit) {
    m_log.Write(m_station ? m_station->LogLineOf(unit, text) : text);
}

void MainWindow::OnIspStage(int code, int unit) {
    const int stage = code & 7;
    if (stage > 3) {
        return;
    }
    if (StationUnit* shown = m_station && m_station->Several() ? m_station->Unit(unit) : nullptr) {
        shown->stage = stage;
        ShowUnitProgress();
        return;
    }
    m_stageText = kStageNames[stage];
    Invalidate();
}

void MainWindow::OnIspProgress(int position, int unit) {
    if (StationUnit* shown = m_station && m_station->Several() ? m_station->Unit(unit) : nullptr) {
        shown->progress = position;
        ShowUnitProgress();
        return;
    }
    SetProgress(position);
}

void MainWindow::ShowUnitProgress() {
    const std::optional<StationProgress> slowest = m_station ? m_station->Slowest() : std::nullopt;
    if (!slowest) {
        return;  // every unit has ended: the result shows next
    }
    m_stageText = kStageNames[slowest->stage];
    SetProgress(slowest->position);
}

void MainWindow::OnUnitResult(int unit, bool success) {
    if (StationUnit* ended = m_station ? m_station->Unit(unit) : nullptr) {
        ended->result = success;
    }
}

void MainWindow::OnIspResult(bool success) {
    JoinWorker();  // the result is the worker's last act
    m_workerActive = false;
    if (m_bClosing || m_stopRequested.load()) {
        FinishUnits();
        m_station.reset();
        return;
    }
    if (m_bAskingToStop) {
        // The sessions ended while the operator was asked whether to stop them: the question has
        // nothing left to stop. Close it and show the outcome once it is gone.
        m_pendingResult = success;
        m_prompts.DismissQuestion();
        return;
    }
    m_lastUnitCount = m_station ? m_station->UnitCount() : 0;
    m_lastFailures = FinishUnits();
    m_station.reset();
    m_job->Finish(success);
    Defer(kResultPauseMs, [this, success] { FinishResult(success); });
}

void MainWindow::FinishResult(bool success) {
    if (success) {
        m_lastFailures.clear();
    }
    m_failureLine.clear();
    if (!m_bPackageMode && !m_lastFailures.empty()) {
        m_failureLine = m_lastFailures.front().first + ": " + m_lastFailures.front().second;
        if (m_lastFailures.size() > 1) {
            m_failureLine +=
                "  (+" + std::to_string(m_lastFailures.size() - 1) + " more units failed)";
        }
    }
    if (success) {
        AppendLog(m_settings.successMsg);
        SetProgramMessage(m_settings.successMsg);
        if (m_settings.showMessageBox) {
            m_prompts.ShowMessage(m_settings.title, m_settings.successMsg, PromptIcon::kNone);
        }
        m_outcome = 1;
    } else {
        AppendLog(m_settings.failMsg);
        std::string message = m_settings.failMsg;
        if (m_bPackageMode && m_lastUnitCount > 1 && !m_lastFailures.empty()) {
            // One bar for the whole Start: the message names the units that failed.
            std::string ports;
            for (const auto& failure : m_lastFailures) {
                ports += (ports.empty() ? "" : ", ") + failure.first;
            }
            message += " (" + ports + ")";
        }
        SetProgramMessage(message);
        SetProgressColour(kRed);
        // A session that fails before it programs anything leaves the bar empty; fill it so that
        // the red shows.
        SetProgress(100);
        m_bBarShowsFailure = true;
        if (m_settings.showMessageBox) {
            m_prompts.ShowMessage(m_settings.title, m_settings.failMsg, PromptIcon::kError);
        }
        m_outcome = 2;
    }
    m_bSessionRunning = false;
    EnableFileModeBoxes(true);
    Invalidate();
    if (m_settings.programOneTime &&
        (m_settings.closeSetting == 0 || m_settings.closeSetting == m_outcome)) {
        Close();
    }
}

// ---- the units of a Start ----

void MainWindow::Refuse(const std::string& text) {
    m_prompts.ShowMessage(kErrorCaption, text, PromptIcon::kError);
}

void MainWindow::LogLine(const std::string& line) {
    m_log.Write(line);
}

std::unique_ptr<SessionSink> MainWindow::SinkFor(int unit) {
    return std::make_unique<Win32SessionSink>(m_hwnd, unit);
}

void MainWindow::RecordsRefusal(const std::string& reason) {
    Refuse("Not programmed: " + reason);
}

bool MainWindow::ReadRecordsSetting() {
    m_rollingFromDatabase = false;
    const ConfigResult read = ReadRecordsDatabase(DesktopConfPath(), m_recordsDb);
    if (!read) {
        RecordsRefusal(read.message());
        return false;
    }
    return true;
}

// What every unit of the Start shares: the records, the serials, the plan.
bool MainWindow::OpenStation() {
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

bool MainWindow::PrepareUnits() {
    return m_station->PrepareUnits(m_link, m_selectionMask, m_services.trace, *this);
}

std::vector<std::pair<std::string, std::string>> MainWindow::FinishUnits() {
    return m_station ? m_station->Finish(*this)
                     : std::vector<std::pair<std::string, std::string>>();
}

// ---- device presence ----

bool MainWindow::FindTargetDevice() {
    const DeviceSearch search{m_settings.specialPids, m_vid, m_pid, m_settings.checkBootLoaderId};
    DeviceIds ids;
    return dorvel::FindTargetDevice(m_link, search, m_load, ids, m_prompts, nullptr);
}

void MainWindow::OnDeviceChange(unsigned event) {
    if (!m_settings.deviceChangeCheck) {
        return;
    }
    if (event != DBT_DEVICEARRIVAL && event != DBT_DEVICEREMOVECOMPLETE) {
        return;
    }
    if (m_bSessionRunning || m_bStarting) {
        return;
    }
    // Let a re-enumerating device settle before looking for it. Start waits meanwhile; a newer
    // device change makes this one's wait moot.
    const bool firstCheck = !m_shown && m_settleGeneration == 0;
    const int generation = ++m_settleGeneration;
    SetStartEnabled(false);
    std::optional<std::string> shownBefore;
    if (firstCheck) {
        // The window shows at once; say why Start is not ready yet.
        shownBefore = m_programMessage;
        SetProgramMessage(kWaitingForDevice);
    }
    Defer(kDeviceSettleMs, [this, generation, shownBefore] {
        if (shownBefore) {
            SetProgramMessage(*shownBefore);
        }
        if (generation == m_settleGeneration) {
            CheckDeviceAfterSettle();
        }
    });
}

void MainWindow::CheckDeviceAfterSettle() {
    if (m_bSessionRunning || m_bStarting) {
        return;
    }
    m_load.chipIndex = FindChipRow(m_load.chipName.c_str());
    m_link.SetExpectedReportSize(g_targetChips[m_load.chipIndex].reportSize);
    PrepareSimulator(m_load.chipIndex);
    if (!FindTargetDevice()) {
        SetStartEnabled(false);
        return;
    }
    if (m_settings.programOneTime) {
        const uint32_t version = m_link.DeviceVersion();
        if (version >= static_cast<uint32_t>(m_settings.curVersion)) {
            SetStartEnabled(false);
            m_prompts.ShowMessage(m_settings.title, m_settings.updatedMsg, PromptIcon::kNone);
            Close();
            return;
        }
        if (m_bStartLocked) {
            return;
        }
    }
    SetStartEnabled(true);
}

}  // namespace dorvel
