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

// The file the image came from; a package carries its firmware in the program itself.
std::string FirmwareFile(const ImageLoadState& load) {
    return load.loadedPath.empty() ? ProgramPath() : load.loadedPath;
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
    request.password = m_password;
    request.specialPids = m_settings.specialPids;
    request.vidBox = m_vid;
    request.pidBox = m_pid;
    request.checkBootLoaderId = m_settings.checkBootLoaderId;
    request.rolling = m_load.rollingEnabled;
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
    Win32Station* station = m_station.get();
    HWND hwnd = m_hwnd;
    try {
        m_worker = std::thread([this, station, hwnd] {
            SetThreadPriority(GetCurrentThread(), THREAD_PRIORITY_HIGHEST);
            std::vector<Win32Unit*> running;
            for (Win32Unit& unit : station->units) {
                if (unit.prepared) {
                    running.push_back(&unit);
                }
            }
            // Every chosen unit at once, each on a thread of its own.
            RunUnits(static_cast<int>(running.size()), 0, station->stops, [&](int index) {
                Win32Unit& unit = *running[static_cast<size_t>(index)];
                unit.run->Program(*unit.sink, SessionRunner());
            });
            bool allPassed = true;
            for (const Win32Unit& unit : station->units) {
                allPassed = allPassed && unit.prepared && unit.run->Outcome().passed;
            }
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
        m_station->stops.RequestAll();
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
    const bool several = m_station && m_station->units.size() > 1;
    m_log.Write(several ? m_station->units[static_cast<size_t>(unit)].run->Instance() + ": " + text
                        : text);
}

void MainWindow::OnIspStage(int code, int unit) {
    const int stage = code & 7;
    if (stage > 3) {
        return;
    }
    if (m_station && m_station->units.size() > 1) {
        m_station->units[static_cast<size_t>(unit)].stage = stage;
        ShowUnitProgress();
        return;
    }
    m_stageText = kStageNames[stage];
    Invalidate();
}

void MainWindow::OnIspProgress(int position, int unit) {
    if (m_station && m_station->units.size() > 1) {
        m_station->units[static_cast<size_t>(unit)].progress = position;
        ShowUnitProgress();
        return;
    }
    SetProgress(position);
}

void MainWindow::ShowUnitProgress() {
    if (!m_station || m_station->units.empty()) {
        return;
    }
    // One bar for the whole Start: as far as the slowest unit still running has come.
    int lowest = 100;
    int stage = 3;
    for (const Win32Unit& unit : m_station->units) {
        if (unit.prepared && !unit.result) {
            lowest = std::min(lowest, unit.progress);
            stage = std::min(stage, unit.stage);
        }
    }
    if (lowest == 100 && stage == 3) {
        return;  // every unit has ended: the result shows next
    }
    m_stageText = kStageNames[stage];
    SetProgress(lowest);
}

void MainWindow::OnUnitResult(int unit, bool success) {
    if (m_station && static_cast<size_t>(unit) < m_station->units.size()) {
        m_station->units[static_cast<size_t>(unit)].result = success;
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
    m_lastUnitCount = m_station ? m_station->units.size() : 0;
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
    Invalidate();
    if (m_settings.programOneTime &&
        (m_settings.closeSetting == 0 || m_settings.closeSetting == m_outcome)) {
        Close();
    }
}

// ---- the units of a Start ----

void MainWindow::RecordsRefusal(const std::string& reason) {
    m_prompts.ShowMessage(kErrorCaption, "Not programmed: " + reason, PromptIcon::kError);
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

bool MainWindow::OpenStation() {
    m_station = std::make_unique<Win32Station>();
    Win32Station& station = *m_station;
    const int row = m_job->ChipRow();
    const std::string firmware = FirmwareFile(m_load);
    std::string error;
    if (!m_recordsDb.empty()) {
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
bool MainWindow::PrepareUnits() {
    Win32Station& station = *m_station;
    const std::vector<std::string> ports = ChosenPorts(m_link, m_selectionMask);
    // One trace file follows one unit.
    ReportTrace* trace = ports.size() == 1 ? m_services.trace : nullptr;
    std::string firstRefusal;
    bool anyPrepared = false;
    for (size_t i = 0; i < ports.size(); ++i) {
        Win32Unit& unit = station.units.emplace_back();
        unit.run = std::make_unique<UnitRun>(*station.plan, ports[i], trace);
        unit.sink = std::make_unique<Win32SessionSink>(m_hwnd, static_cast<int>(i));
        unit.prepared = unit.run->Prepare();
        anyPrepared = anyPrepared || unit.prepared;
        if (!unit.prepared) {
            unit.result = false;
            const std::string& note = unit.run->Outcome().note;
            m_log.Write(ports[i] + ": " + note);
            if (firstRefusal.empty()) {
                firstRefusal = ports.size() == 1 ? note : ports[i] + ": " + note;
            }
        }
    }
    if (!anyPrepared) {
        m_prompts.ShowMessage(
            kErrorCaption,
            firstRefusal.empty() ? "Not programmed: no unit was chosen." : firstRefusal,
            PromptIcon::kError);
        FinishUnits();
        m_station.reset();
        return false;
    }
    return true;
}

std::vector<std::pair<std::string, std::string>> MainWindow::FinishUnits() {
    std::vector<std::pair<std::string, std::string>> failures;
    if (!m_station) {
        return failures;
    }
    for (Win32Unit& unit : m_station->units) {
        const UnitOutcome& outcome = unit.run->Finish();
        const std::string port = unit.run->Instance();
        if (!outcome.passed) {
            failures.emplace_back(port, FirstFailingLine(outcome.log, outcome.note));
        }
        if (outcome.recordLost || (outcome.passed && !outcome.note.empty())) {
            // The record was kept nowhere, or waits in the station's file: the operator must know.
            m_log.Write(port + ": " + outcome.note);
            m_prompts.ShowMessage(kErrorCaption, outcome.note, PromptIcon::kError);
        }
    }
    if (m_station->pool) {
        std::vector<std::string> unused;
        const ConfigResult closed = m_station->pool->Close(unused);
        for (const std::string& serial : unused) {
            m_log.Write("Serial " + serial + " was given back by a failed unit and not used.");
        }
        if (!closed) {
            m_log.Write("The rolling counter could not be moved back: " + closed.message());
        }
    }
    return failures;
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
