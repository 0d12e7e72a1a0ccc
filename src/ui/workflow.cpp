// Start and the session it runs, the worker's reports, the result rules, the keyboard filter, and
// device presence (device events, the device search, the device-kind radios, check-device).
#include <QApplication>
#include <QCheckBox>
#include <QKeyEvent>
#include <QLabel>
#include <QLineEdit>
#include <QListWidget>
#include <QPointer>
#include <QProgressBar>
#include <QPushButton>
#include <QRadioButton>
#include <QThread>
#include <QTimer>
#include <cstdio>

#include "config/config_texts.h"
#include "config/device_search.h"
#include "config/number_parse.h"
#include "hid/hid_link.h"
#include "image/image_texts.h"
#include "isp/chip_table.h"
#include "isp/password.h"
#include "isp/session_dispatch.h"
#include "rolling/rolling_code.h"
#include "ui/controls.h"
#include "ui/main_window.h"
#include "ui/session_sink_qt.h"
#include "ui/window_texts.h"
#include "workflow/check_device.h"

namespace dorvel {
namespace {

using namespace window_texts;

constexpr int kDeviceSettleMs = 3000;

}  // namespace

// ---- state of the controls ----

QString CKR8M631_ISPDlg::StageText() const {
    return m_stage->text();
}

QString CKR8M631_ISPDlg::ProgramMessage() const {
    return m_programMessage->text();
}

void CKR8M631_ISPDlg::SetStageText(int index) {
    m_stage->setText(QString::fromUtf8(kStageNames[index & 3]));
}

void CKR8M631_ISPDlg::SetStartEnabled(bool enabled) {
    m_start->setEnabled(enabled);
}

void CKR8M631_ISPDlg::SetProgressColour(QColor colour) {
    m_progressColour = colour;
    QPalette pal = m_progress->palette();
    pal.setColor(QPalette::Highlight, colour);
    m_progress->setPalette(pal);
}

void CKR8M631_ISPDlg::SetProgramMessage(const std::string& text) {
    m_programMessage->SetWindowText(QString::fromStdString(text));
}

void CKR8M631_ISPDlg::AppendLog(const std::string& text) {
    m_logList->addItem(QString::fromStdString(text));
    m_logList->setCurrentRow(m_logList->count() - 1);
    m_log->Write(text);
}

void CKR8M631_ISPDlg::ApplyUiState() {
    m_stage->setFont(m_fontStage);
    m_stage->SetTextColour(QColor(0, 0, 192));
    SetStageText(m_uiState & kUiStageMask);
    m_loadFile->setEnabled((m_uiState & kUiLoadFile) != 0);
    m_password->setEnabled((m_uiState & kUiPassword) != 0);
    m_ispDevice->setEnabled((m_uiState & kUiDeviceKind) != 0);
    m_customerDevice->setEnabled((m_uiState & kUiDeviceKind) != 0);
    m_pid->setEnabled((m_uiState & kUiVidPid) != 0);
    m_vid->setEnabled((m_uiState & kUiVidPid) != 0);
    if ((m_uiState & kUiImageLoaded) == 0) {
        m_setRolling->setEnabled(false);
        m_enableRolling->setEnabled(false);
    } else if (m_load.rollingEnabled) {
        m_setRolling->setEnabled(true);
        m_enableRolling->setEnabled(true);
    }
}

// ---- Start ----

// What Start is to do, as the controls stand when it is pressed: the job works from this copy,
// so nothing typed or loaded while it waits between its steps changes the session.
StartRequest CKR8M631_ISPDlg::MakeStartRequest() const {
    StartRequest request;
    request.chipName = m_bPackageMode ? m_load.chipName : m_fileChipName;
    request.password = m_password->text().toStdString();
    request.specialPids = m_settings.specialPids;
    request.vidBox = m_vid->text().toStdString();
    request.pidBox = m_pid->text().toStdString();
    request.checkBootLoaderId = m_settings.checkBootLoaderId;
    const int familyType = g_targetChips[FindChipRow(request.chipName.c_str())].familyType;
    request.rolling = !m_bPackageMode && familyType >= kFamily8Bit && familyType <= kFamily8051
                          ? m_enableRolling->isChecked()
                          : m_load.rollingEnabled;
    request.codeSecurity = m_load.codeSecurity;
    request.checkDeviceCmd = m_settings.checkDeviceCmd;
    return request;
}

bool CKR8M631_ISPDlg::ValidatePassword() {
    StartJob job(MakeStartRequest(), m_load, *m_prompts, m_link);
    if (!job.ValidatePassword()) {
        return false;
    }
    std::copy(job.PasswordBytes(), job.PasswordBytes() + 4, m_passwordBytes);
    return true;
}

void CKR8M631_ISPDlg::SetExpectedReportSizeFor(int chipRow) {
    m_link.SetExpectedReportSize(g_targetChips[chipRow].reportSize);
}

void CKR8M631_ISPDlg::PrepareSimulator(int chipRow) {
    if (m_services.simulator != nullptr) {
        m_services.simulator->Prepare(chipRow, m_load.image.data());
    }
}

void CKR8M631_ISPDlg::Defer(int ms, std::function<void()> then) {
    // A continuation never runs for a window that has gone or is closing.
    auto guarded = [window = QPointer<CKR8M631_ISPDlg>(this), then = std::move(then)] {
        if (window != nullptr && !window->m_bClosing) {
            then();
        }
    };
    if (m_services.defer) {
        m_services.defer(ms, std::move(guarded));
    } else {
        QTimer::singleShot(ms, this, std::move(guarded));
    }
}

void CKR8M631_ISPDlg::OnStart() {
    if (m_settings.deviceChangeCheck && m_settings.programOneTime) {
        m_bStartLocked = true;
        SetStartEnabled(false);
    }
    if (m_bSessionRunning || m_bStarting) {
        return;
    }
    // Programming an image that never loaded would report a success for nothing.
    if (!m_bPackageMode && (m_uiState & kUiImageLoaded) == 0) {
        m_prompts->ShowMessage(kErrorCaption, kNoImageLoaded, PromptIcon::kNone);
        return;
    }
    SetProgressColour(QColor(0, 255, 0));
    if (m_bBarShowsFailure) {
        m_progress->setValue(0);
        m_bBarShowsFailure = false;
    }
    if (!ReadRecordsSetting()) {
        ReleaseStartLock();
        return;
    }
    StartRequest request = MakeStartRequest();
    const int familyType = g_targetChips[FindChipRow(request.chipName.c_str())].familyType;
    // With a records database the line's serials come from its counter; the INI only seeds it and
    // is left alone.
    m_rollingFromDatabase = !m_recordsDb.empty() && request.rolling && familyType >= kFamily8Bit &&
                            familyType <= kFamily8051;
    if (m_rollingFromDatabase) {
        request.rolling = false;
    }
    m_job.emplace(std::move(request), m_load, *m_prompts, m_link);
    m_load.chipIndex = m_job->ChipRow();
    if (!m_job->CheckPassword()) {
        return;
    }
    m_bStarting = true;
    Defer(kSearchPauseMs, [this] { ContinueStart(); });
}

void CKR8M631_ISPDlg::ContinueStart() {
    PrepareSimulator(m_job->ChipRow());
    // Start programs every unit attached that the operator chooses: as many as a gang holds.
    m_link.SetSlotCapacity(kHidGangSlotCount);
    const bool found = m_job->FindDevice();
    const int surplus = m_link.SurplusDevices();
    m_link.SetSlotCapacity(kHidSlotCount);
    if (!found) {
        m_bStarting = false;
        return;
    }
    if (surplus > 0) {
        // Units nobody could choose would stay unprogrammed without a word.
        m_prompts->ShowMessage(kErrorCaption,
                               "Not programmed: " + SurplusText(surplus) + ". Unplug them first.",
                               PromptIcon::kError);
        m_bStarting = false;
        ReleaseStartLock();
        return;
    }
    m_load.chipIndex = m_job->ChipRow();
    const int count = m_link.DeviceCount();
    if (count > 1) {
        if (m_deviceList.exec() != QDialog::Accepted) {
            m_job->MarkNotChosen();
            m_bStarting = false;
            return;
        }
        m_selectionMask = m_deviceList.m_selectionMask;
        Defer(kChoicePauseMs, [this] { LaunchSession(); });
        return;
    }
    m_selectionMask = static_cast<uint32_t>(count);
    LaunchSession();
}

void CKR8M631_ISPDlg::LaunchSession() {
    m_bStarting = false;
    if (!m_bPackageMode) {
        const int familyType = g_targetChips[m_job->ChipRow()].familyType;
        if (familyType >= kFamily8Bit && familyType <= kFamily8051) {
            m_load.rollingEnabled = m_job->Rolling() || m_rollingFromDatabase;
        }
    }
    // No unit is programmed without the serial it was meant to get, nor while its record has
    // nowhere to go.
    if (!OpenStation() || !PrepareUnits()) {
        m_station.reset();
        ReleaseStartLock();
        return;
    }
    m_savedUiState = m_uiState;
    m_uiState = 0;
    ApplyUiState();
    if (!m_bPackageMode) {
        m_load.chipName = m_fileChipName;
    }
    m_load.chipIndex = m_job->ChipRow();

    SetProgramMessage(m_settings.startMsg);
    AppendLog(m_settings.startMsg);
    m_lastFailures.clear();
    ShowFailureReason();
    if (!m_bPackageMode) {
        m_stage->show();  // the skinned window has no place for it
    }
    if (!StartWorker()) {
        // Nothing runs: put the window back as it was and say that it failed.
        m_uiState = m_savedUiState;
        ApplyUiState();
        m_log->Write(kWorkerFailed);
        FinishUnits();
        m_station.reset();
        AppendLog(m_settings.failMsg);
        SetProgramMessage(m_settings.failMsg);
        SetProgressColour(QColor(255, 0, 0));
        return;
    }
    m_bSessionRunning = true;
}

bool CKR8M631_ISPDlg::StartWorker() {
    JoinWorker();
    m_stopRequested = false;
    m_workerFinished = false;
    SessionRunner runner = m_services.runSession;
    WindowStation* station = m_station.get();
    try {
        m_worker = std::thread([this, station, runner] {
            RaiseThreadPriority();
            // Every chosen unit at once, each on a thread of its own.
            const bool allPassed = station->ProgramAll(runner);
            m_workerFinished = true;
            // Queued after every unit's result: the window ends the Start once it has them all.
            QtSessionSink::AllUnitsEnded(this, allPassed);
        });
    } catch (const std::system_error&) {
        m_workerFinished = true;
        return false;
    }
    m_workerActive = true;
    return true;
}

void CKR8M631_ISPDlg::JoinWorker() {
    if (m_worker.joinable()) {
        m_worker.join();
    }
}

bool CKR8M631_ISPDlg::ConfirmCloseDuringSession() {
    const std::string caption = m_settings.title.empty() ? kApplicationCaption : m_settings.title;
    // Enter is the operator's Start key: it must never stop a session by accident.
    m_bAskingToStop = true;
    const bool stop = m_prompts->AskYesNoDefaultNo(caption, kStopQuestion, PromptIcon::kWarning);
    m_bAskingToStop = false;
    return stop;
}

void CKR8M631_ISPDlg::StopSessionAndWait() {
    // A session that has just ended on its own was not stopped: its result stands in the log.
    const bool stopped = !m_workerFinished.load();
    m_stopRequested = true;
    if (m_station) {
        m_station->Stops().RequestAll();
    }
    // The worker may be waiting for this thread to handle a report: keep serving those until it
    // has ended. The sessions send nothing more and end their waits at once; each has one line
    // left to log.
    while (!m_workerFinished.load()) {
        QCoreApplication::processEvents(QEventLoop::AllEvents, 20);
        QThread::msleep(1);
    }
    JoinWorker();
    m_workerActive = false;
    // The units' results are unknown: a serial already in a unit is never given back.
    FinishUnits();
    m_station.reset();
    if (stopped) {
        m_log->Write(kStoppedLine);
    }
}

// ---- worker reports ----

void CKR8M631_ISPDlg::OnIspLog(const std::string& text, int unit) {
    m_log->Write(m_station ? m_station->LogLineOf(unit, text) : text);
}

void CKR8M631_ISPDlg::OnIspStage(int code, int unit) {
    const int stage = code & 7;
    if (stage > 3) {
        return;
    }
    if (StationUnit* shown = m_station && m_station->Several() ? m_station->Unit(unit) : nullptr) {
        shown->stage = stage;
        ShowUnitProgress();
        return;
    }
    SetStageText(stage);
    emit StageShown(stage);
}

void CKR8M631_ISPDlg::OnIspProgress(int position, int unit) {
    if (StationUnit* shown = m_station && m_station->Several() ? m_station->Unit(unit) : nullptr) {
        shown->progress = position;
        ShowUnitProgress();
        return;
    }
    m_progress->setValue(position);
}

bool CKR8M631_ISPDlg::OnIspConfirmXtal(const std::string& question) {
    // Yes changes the chip's oscillator option: a reflex Enter must answer No.
    return m_prompts->AskYesNoDefaultNo(kApplicationCaption, question, PromptIcon::kQuestion);
}

void CKR8M631_ISPDlg::OnUnitResult(int unit, bool success) {
    QtSessionSink::TakeOverFromWorker(this);
    if (StationUnit* ended = m_station ? m_station->Unit(unit) : nullptr) {
        ended->result = success;
    }
}

void CKR8M631_ISPDlg::OnIspResult(bool success) {
    QtSessionSink::TakeOverFromWorker(this);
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
        m_prompts->DismissQuestion();
        return;
    }
    m_uiState = m_savedUiState;
    m_lastUnitCount = m_station->UnitCount();
    m_lastFailures = FinishUnits();
    m_station.reset();
    m_job->Finish(success);
    Defer(kResultPauseMs, [this, success] { FinishResult(success); });
}

QString CKR8M631_ISPDlg::FailureReason() const {
    return m_failureReason != nullptr && m_failureReason->isVisible() ? m_failureReason->text()
                                                                      : QString();
}

void CKR8M631_ISPDlg::ShowFailureReason() {
    if (m_bPackageMode) {
        return;
    }
    if (m_failureReason == nullptr) {
        m_failureReason = new QLabel(this);
        m_failureReason->setFont(m_fontNormal);
        m_failureReason->setStyleSheet(QStringLiteral("color: rgb(192, 0, 0)"));
    }
    if (m_lastFailures.empty()) {
        m_failureReason->hide();
        return;
    }
    // Just above the bar: below it, Start takes the room.
    const QRect bar = m_progress->geometry();
    const int height = m_failureReason->fontMetrics().height() + 2;
    m_failureReason->setGeometry(bar.left(), bar.top() - height - 4, bar.width(), height);
    const auto line = [](const std::pair<std::string, std::string>& failure) {
        return QString::fromStdString(failure.first + ": " + failure.second);
    };
    QString text = line(m_lastFailures.front());
    if (m_lastFailures.size() > 1) {
        text += QStringLiteral("  (+%1 more units failed)").arg(m_lastFailures.size() - 1);
    }
    QStringList all;
    for (const auto& failure : m_lastFailures) {
        all << line(failure);
    }
    m_failureReason->setToolTip(all.join(QLatin1Char('\n')));
    m_failureReason->setText(
        m_failureReason->fontMetrics().elidedText(text, Qt::ElideRight, bar.width()));
    m_failureReason->show();
    m_failureReason->raise();
}

void CKR8M631_ISPDlg::FinishResult(bool success) {
    ApplyUiState();
    m_stage->hide();
    if (success) {
        m_lastFailures.clear();
    }
    ShowFailureReason();
    if (success) {
        AppendLog(m_settings.successMsg);
        SetProgramMessage(m_settings.successMsg);
        if (m_settings.showMessageBox) {
            m_prompts->ShowMessage(m_settings.title, m_settings.successMsg, PromptIcon::kNone);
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
        SetProgressColour(QColor(255, 0, 0));
        // A session that fails before it programs anything leaves the bar empty; fill it so
        // that the red shows.
        m_progress->setValue(m_progress->maximum());
        m_bBarShowsFailure = true;
        if (m_settings.showMessageBox) {
            m_prompts->ShowMessage(m_settings.title, m_settings.failMsg, PromptIcon::kError);
        }
        m_outcome = 2;
    }
    if (m_settings.programOneTime &&
        (m_settings.closeSetting == 0 || m_settings.closeSetting == m_outcome)) {
        done(QDialog::Accepted);
    }
    setFocus();
    m_bSessionRunning = false;
}

// ---- keyboard ----

bool CKR8M631_ISPDlg::eventFilter(QObject* watched, QEvent* event) {
    if (event->type() != QEvent::KeyPress) {
        return QDialog::eventFilter(watched, event);
    }
    auto* widget = qobject_cast<QWidget*>(watched);
    if (widget == nullptr || widget->window() != this) {
        return QDialog::eventFilter(watched, event);
    }
    const int key = static_cast<QKeyEvent*>(event)->key();
    if (key == Qt::Key_Return || key == Qt::Key_Enter) {
        // Keyboard users reach Load File and the other buttons with Tab: Enter presses the one
        // they went to. Anywhere else, a clicked button too, Enter is Start.
        auto* button = qobject_cast<QPushButton*>(widget);
        if (button != nullptr && button == m_tabbedButton && button != m_start) {
            if (button->isEnabled()) {
                button->click();
            }
        } else if (m_start->isEnabled() && !m_bEnterMuted) {
            OnStart();
        }
        return true;
    }
    if (key == Qt::Key_Escape || key == Qt::Key_Space) {
        return true;
    }
    return QDialog::eventFilter(watched, event);
}

void CKR8M631_ISPDlg::keyPressEvent(QKeyEvent* event) {
    // Escape never closes this window (the filter above takes it first; this is the backstop).
    if (event->key() == Qt::Key_Escape) {
        event->accept();
        return;
    }
    QDialog::keyPressEvent(event);
}

// ---- device presence ----

bool CKR8M631_ISPDlg::FindDeviceByBoxes() {
    DeviceIds ids;
    if (!dorvel::FindDeviceByBoxes(m_link, m_vid->text().toStdString(), m_pid->text().toStdString(),
                                   m_settings.checkBootLoaderId, m_load, ids)) {
        return false;
    }
    m_deviceVid = ids.vid;
    m_devicePid = ids.pid;
    return true;
}

bool CKR8M631_ISPDlg::FindTargetDevice() {
    const DeviceSearch search{m_settings.specialPids, m_vid->text().toStdString(),
                              m_pid->text().toStdString(), m_settings.checkBootLoaderId};
    DeviceIds ids;
    m_unopenedInterfaces = {};
    const bool found =
        dorvel::FindTargetDevice(m_link, search, m_load, ids, *m_prompts, &m_unopenedInterfaces);
    if (!found) {
        return false;
    }
    m_deviceVid = ids.vid;
    m_devicePid = ids.pid;
    return true;
}

bool CKR8M631_ISPDlg::OnDeviceChange(unsigned event) {
    if (!m_settings.deviceChangeCheck) {
        return true;
    }
    if (event != kDeviceArrival && event != kDeviceRemoveComplete) {
        return true;
    }
    if (m_bSessionRunning || m_bStarting) {
        return true;
    }
    // Let a re-enumerating device settle before looking for it. Start waits meanwhile; a newer
    // device change makes this one's wait moot.
    const bool firstCheck = !isVisible() && m_settleGeneration == 0;
    const int generation = ++m_settleGeneration;
    SetStartEnabled(false);
    std::optional<QString> shownBefore;
    if (firstCheck) {
        // The window shows at once; say why Start is not ready yet.
        shownBefore = m_programMessage->text();
        SetProgramMessage(kWaitingForDevice);
    }
    Defer(kDeviceSettleMs, [this, generation, shownBefore] {
        if (shownBefore) {
            m_programMessage->SetWindowText(*shownBefore);
        }
        if (generation == m_settleGeneration) {
            CheckDeviceAfterSettle();
        }
    });
    return true;
}

void CKR8M631_ISPDlg::CheckDeviceAfterSettle() {
    if (m_bSessionRunning || m_bStarting) {
        return;
    }
    m_load.chipIndex = FindChipRow(m_load.chipName.c_str());
    SetExpectedReportSizeFor(m_load.chipIndex);
    PrepareSimulator(m_load.chipIndex);
    if (!FindTargetDevice()) {
        SetStartEnabled(false);
        return;
    }
    if (m_settings.programOneTime) {
        const uint32_t version = m_link.DeviceVersion();
        if (version >= static_cast<uint32_t>(m_settings.curVersion)) {
            SetStartEnabled(false);
            m_prompts->ShowMessage(m_settings.title, m_settings.updatedMsg, PromptIcon::kNone);
            done(QDialog::Accepted);
            return;
        }
        if (m_bStartLocked) {
            return;
        }
    }
    SetStartEnabled(true);
}

void CKR8M631_ISPDlg::OnIspDeviceRadio() {
    m_vid->setText(QString::fromUtf8(image_texts::kDefaultVid));
    m_pid->setText(QString::fromUtf8(image_texts::kDefaultPid));
    m_uiState &= static_cast<uint8_t>(~kUiVidPid);
    ApplyUiState();
}

void CKR8M631_ISPDlg::OnCustomerDeviceRadio() {
    m_uiState |= kUiVidPid;
    ApplyUiState();
}

void CKR8M631_ISPDlg::OnCheckDevice() {
    if (!m_bPackageMode) {
        return;
    }
    m_load.chipIndex = FindChipRow(m_load.chipName.c_str());
    SetExpectedReportSizeFor(m_load.chipIndex);
    PrepareSimulator(m_load.chipIndex);
    if (FindTargetDevice() && SendCheckDeviceQuery()) {
        return;
    }
    m_strShownVid.clear();
    m_strShownPid.clear();
    m_strShownRev.clear();
    for (QLineEdit* shown : m_shown) {
        shown->clear();
    }
}

bool CKR8M631_ISPDlg::SendCheckDeviceQuery() {
    m_strShownVid = "0x" + m_vid->text().toStdString();
    m_strShownPid = "0x" + m_pid->text().toStdString();
    const std::optional<uint16_t> revision = QueryProductRevision(m_link);
    if (!revision) {
        return false;
    }
    char rev[16];
    std::snprintf(rev, sizeof rev, "0x%02X", static_cast<unsigned>(*revision));
    m_strShownRev = rev;
    m_shown[0]->setText(QString::fromStdString(m_strShownVid));
    m_shown[1]->setText(QString::fromStdString(m_strShownPid));
    m_shown[2]->setText(QString::fromStdString(m_strShownRev));
    return true;
}

}  // namespace dorvel
