// Start and the session it runs, the worker's reports, the result rules, the keyboard filter, and
// device presence (device events, the device search, the device-kind radios, check-device).
#include <QApplication>
#include <QCheckBox>
#include <QKeyEvent>
#include <QLabel>
#include <QLineEdit>
#include <QListWidget>
#include <QProgressBar>
#include <QRadioButton>
#include <QThread>
#include <cstdio>

#include "config/config_texts.h"
#include "config/device_search.h"
#include "config/number_parse.h"
#include "hid/feature_report.h"
#include "hid/hid_slots.h"
#include "hid/permission_hint.h"
#include "hid/report_trace.h"
#include "hid/wait.h"
#include "image/image_texts.h"
#include "isp/chip_table.h"
#include "isp/password.h"
#include "isp/session_dispatch.h"
#include "isp/session_util.h"
#include "rolling/rolling_code.h"
#include "ui/controls.h"
#include "ui/main_window.h"
#include "ui/session_sink_qt.h"
#include "ui/window_texts.h"

namespace dorvel {
namespace {

using namespace window_texts;

constexpr int kDeviceSettleMs = 3000;
constexpr int kCheckQueryWaitMs = 10;
constexpr uint8_t kCheckDeviceQuery[8] = {0xAA, 0x55, 0xA5, 0x5A, 0xFF, 0x00, 0x33, 0x01};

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

bool CKR8M631_ISPDlg::ValidatePassword() {
    const PasswordCheck check = CheckPassword(m_password->text().toStdString());
    if (!check.ok) {
        m_prompts->ShowMessage(kApplicationCaption, check.message, PromptIcon::kNone);
        return false;
    }
    std::copy(std::begin(check.bytes), std::end(check.bytes), m_passwordBytes);
    return true;
}

void CKR8M631_ISPDlg::SetExpectedReportSizeFor(int chipRow) {
    SetExpectedReportSize(g_targetChips[chipRow].reportSize);
}

void CKR8M631_ISPDlg::PrepareSimulator(int chipRow) {
    if (m_services.simulator != nullptr) {
        m_services.simulator->Prepare(chipRow, m_load.image.data());
    }
}

void CKR8M631_ISPDlg::OnStart() {
    if (m_settings.deviceChangeCheck && m_settings.programOneTime) {
        m_bStartLocked = true;
        SetStartEnabled(false);
    }
    if (m_bSessionRunning) {
        return;
    }
    SetProgressColour(QColor(0, 255, 0));
    m_load.chipIndex = FindChipRow((m_bPackageMode ? m_load.chipName : m_fileChipName).c_str());
    if (!ValidatePassword()) {
        m_prompts->ShowMessage(kErrorCaption, kWrongPasswordFormat, PromptIcon::kNone);
        return;
    }
    BusyWaitMs(200);
    SetExpectedReportSizeFor(m_load.chipIndex);
    PrepareSimulator(m_load.chipIndex);
    if (!FindTargetDevice()) {
        m_prompts->ShowMessage(kErrorCaption, kDeviceNotFound, PromptIcon::kNone);
        if (!m_deniedInterfaces.empty()) {
            m_prompts->ShowMessage(kErrorCaption, PermissionHint(m_deniedInterfaces),
                                   PromptIcon::kError);
        }
        return;
    }
    if (!m_settings.specialPids.empty()) {
        m_load.chipIndex = FindChipRow(m_load.chipName.c_str());
        SetExpectedReportSizeFor(m_load.chipIndex);
    }
    const int count = GetHidDeviceCount();
    if (count > 1) {
        if (m_deviceList.exec() != QDialog::Accepted) {
            return;
        }
        m_selectionMask = m_deviceList.m_selectionMask;
        BusyWaitMs(250);
    } else {
        m_selectionMask = static_cast<uint32_t>(count);
    }
    if (!m_bPackageMode) {
        const int familyType = g_targetChips[m_load.chipIndex].familyType;
        if (familyType >= 0 && familyType <= 2) {
            m_load.rollingEnabled = m_enableRolling->isChecked();
            if (m_load.rollingEnabled) {
                const ConfigResult injected =
                    InjectRollingCode(m_load.iniPath, m_load.chipIndex, m_load.image.bytes());
                if (!injected) {
                    m_prompts->ShowMessage(kApplicationCaption, injected.message(),
                                           PromptIcon::kNone);
                }
            }
        }
    }
    m_savedUiState = m_uiState;
    m_uiState = 0;
    ApplyUiState();
    if (!m_bPackageMode) {
        m_load.chipName = m_fileChipName;
    }
    m_load.chipIndex = FindChipRow(m_load.chipName.c_str());

    const TargetChip& chip = g_targetChips[m_load.chipIndex];
    m_session = SessionParams{};
    m_session.deviceMask = static_cast<int32_t>(m_selectionMask);
    m_session.chipRow = m_load.chipIndex;
    m_session.eraseStepWait = g_sessionTimings[chip.timingIndex].eraseStepWait;
    m_session.blockWait = g_sessionTimings[chip.timingIndex].blockWait;
    m_session.image = m_load.image.data();
    m_session.vid = m_deviceVid;
    m_session.pid = m_devicePid;
    m_session.password = m_passwordBytes;
    m_session.codeSecurityLevel = m_load.codeSecurity;
    m_session.checkDeviceCmd = m_settings.checkDeviceCmd;

    SetProgramMessage(m_settings.startMsg);
    AppendLog(m_settings.startMsg);
    if (!StartWorker()) {
        // Nothing runs: put the window back as it was and say that it failed.
        m_uiState = m_savedUiState;
        ApplyUiState();
        m_log->Write(kWorkerFailed);
        AppendLog(m_settings.failMsg);
        SetProgramMessage(m_settings.failMsg);
        SetProgressColour(QColor(255, 0, 0));
        return;
    }
    m_bSessionRunning = true;
}

bool CKR8M631_ISPDlg::StartWorker() {
    JoinWorker();
    if (m_services.trace != nullptr) {
        m_services.trace->Start();
    }
    m_stopRequested = false;
    m_ispSession.ClearStop();
    m_workerFinished = false;
    SessionRunner run = m_services.runSession ? m_services.runSession : SessionRunner(RunSession);
    try {
        m_worker = std::thread([this, run] {
            RaiseThreadPriority();
            run(m_ispSession, m_session);
            m_workerFinished = true;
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
    return m_prompts->AskYesNo(caption, kStopQuestion, PromptIcon::kWarning);
}

void CKR8M631_ISPDlg::StopSessionAndWait() {
    m_stopRequested = true;
    m_ispSession.RequestStop();
    // The worker may be waiting for this thread to handle a report: keep serving those until it
    // has ended. The session sends nothing more and ends its waits at once; it has one line left
    // to log.
    while (!m_workerFinished.load()) {
        QCoreApplication::processEvents(QEventLoop::AllEvents, 20);
        QThread::msleep(1);
    }
    JoinWorker();
    m_workerActive = false;
    // The window's own device checks run on the same link: they must not find it stopped.
    m_ispSession.ClearStop();
    m_log->Write(kStoppedLine);
}

// ---- worker reports ----

void CKR8M631_ISPDlg::OnIspLog(const std::string& text) {
    m_log->Write(text);
}

void CKR8M631_ISPDlg::OnIspStage(int code) {
    const int stage = code & 7;
    if (stage <= 3) {
        SetStageText(stage);
        emit StageShown(stage);
    }
}

void CKR8M631_ISPDlg::OnIspProgress(int position) {
    m_progress->setValue(position);
}

bool CKR8M631_ISPDlg::OnIspConfirmXtal(const std::string& question) {
    return m_prompts->AskYesNo(kApplicationCaption, question, PromptIcon::kQuestion);
}

void CKR8M631_ISPDlg::OnIspResult(bool success) {
    JoinWorker();  // the result is the worker's last act
    m_workerActive = false;
    if (m_bClosing || m_stopRequested.load()) {
        return;
    }
    m_uiState = m_savedUiState;
    if (m_load.rollingEnabled && success) {
        const ConfigResult advanced = AdvanceRollingValue(m_load.iniPath, m_load.chipName);
        if (!advanced) {
            m_prompts->ShowMessage(kApplicationCaption, advanced.message(), PromptIcon::kError);
        }
    }
    BusyWaitMs(500);
    ApplyUiState();
    if (success) {
        AppendLog(m_settings.successMsg);
        SetProgramMessage(m_settings.successMsg);
        if (m_settings.showMessageBox) {
            m_prompts->ShowMessage(m_settings.title, m_settings.successMsg, PromptIcon::kNone);
        }
        m_outcome = 1;
    } else {
        AppendLog(m_settings.failMsg);
        SetProgramMessage(m_settings.failMsg);
        SetProgressColour(QColor(255, 0, 0));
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
        if (m_start->isEnabled()) {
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
    if (!dorvel::FindDeviceByBoxes(m_vid->text().toStdString(), m_pid->text().toStdString(),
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
    m_deniedInterfaces.clear();
    const bool found =
        dorvel::FindTargetDevice(search, m_load, ids, *m_prompts, &m_deniedInterfaces);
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
    if (m_bSessionRunning) {
        return true;
    }
    CurrentWaiter().Sleep(kDeviceSettleMs);  // let a re-enumerating device settle
    m_load.chipIndex = FindChipRow(m_load.chipName.c_str());
    SetExpectedReportSizeFor(m_load.chipIndex);
    PrepareSimulator(m_load.chipIndex);
    if (!FindTargetDevice()) {
        SetStartEnabled(false);
        return true;
    }
    if (m_settings.programOneTime) {
        const uint32_t version = GetHidDeviceVersion();
        if (version >= static_cast<uint32_t>(m_settings.curVersion)) {
            SetStartEnabled(false);
            m_prompts->ShowMessage(m_settings.title, m_settings.updatedMsg, PromptIcon::kNone);
            done(QDialog::Accepted);
            return true;
        }
        if (m_bStartLocked) {
            return true;
        }
    }
    SetStartEnabled(true);
    return true;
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
    uint8_t query[64] = {};
    std::copy(std::begin(kCheckDeviceQuery), std::end(kCheckDeviceQuery), query);
    if (!SetFeatureReport(query, 64, 0)) {
        return false;
    }
    BusyWaitMs(kCheckQueryWaitMs);
    uint8_t answer[64] = {};
    if (!GetFeatureReport(answer, 64, 0)) {
        return false;
    }
    char rev[16];
    std::snprintf(rev, sizeof rev, "0x%02X", static_cast<unsigned>(answer[0] | (answer[1] << 8)));
    m_strShownRev = rev;
    m_shown[0]->setText(QString::fromStdString(m_strShownVid));
    m_shown[1]->setText(QString::fromStdString(m_strShownPid));
    m_shown[2]->setText(QString::fromStdString(m_strShownRev));
    return true;
}

}  // namespace dorvel
