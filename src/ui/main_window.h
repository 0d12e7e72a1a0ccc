#pragma once

#include <QDialog>
#include <QFont>
#include <QImage>
#include <QPointer>
#include <atomic>
#include <chrono>
#include <cstdint>
#include <functional>
#include <memory>
#include <optional>
#include <string>
#include <thread>
#include <vector>

#include "config/ui_settings.h"
#include "hid/hid_link.h"
#include "image/image_load_host.h"
#include "isp/isp_session.h"
#include "isp/session_params.h"
#include "records/station_recorder.h"
#include "ui/list_dialogs.h"
#include "ui/window_services.h"
#include "workflow/start_job.h"
#include "workflow/window_station.h"

class QCheckBox;
class QGroupBox;
class QLabel;
class QLineEdit;
class QListWidget;
class QProgressBar;
class QPushButton;
class QRadioButton;
class QSocketNotifier;

namespace dorvel {

class CButtonEx;
class CButtonST;
class CColorStatic;
class CLabelEx;
class CTransparentStatic;
class DeviceMonitor;
class QtSessionSink;

// Control IDs of the main window's template.
enum MainControl : int {
    kIdExit = 1,
    kIdLoadFile = 1000,
    kIdStart = 1002,
    kIdIspDevice = 1004,
    kIdCustomerDevice = 1005,
    kIdVid = 1006,
    kIdPid = 1007,
    kIdProgress = 1008,
    kIdLogList = 1009,
    kIdStage = 1010,
    kIdCheckDevice = 1011,
    kIdPassword = 1017,
    kIdVersion = 1023,
    kIdPasswordLabel = 1024,
    kIdVidLabel = 1025,
    kIdPidLabel = 1026,
    kIdChipNameInfo = 1027,
    kIdChecksumInfo = 1028,
    kIdBuildTimeInfo = 1029,
    kIdEnableRolling = 1039,
    kIdSetRolling = 1040,
    kIdCs0 = 1042,
    kIdCs1 = 1043,
    kIdCs2 = 1044,
    kIdCs3 = 1045,
    kIdCodeSecurityGroup = 1046,
    kIdShownVid = 1063,
    kIdShownPid = 1064,
    kIdShownRev = 1065,
    kIdShownVidLabel = 1066,
    kIdShownPidLabel = 1067,
    kIdShownRevLabel = 1068,
    kIdTitle = 1069,
    kIdProgramMessage = 1070,
    kIdWarning1 = 1071,
    kIdWarning2 = 1073,
};

// Bits of the control-state byte.
enum UiStateBits : uint8_t {
    kUiStageMask = 0x03,
    kUiImageLoaded = 0x08,
    kUiLoadFile = 0x10,
    kUiPassword = 0x20,
    kUiDeviceKind = 0x40,
    kUiVidPid = 0x80,
};

// Device events as Windows names them (WM_DEVICECHANGE), which this window also takes from udev.
enum DeviceEvent : unsigned {
    kDeviceArrival = 0x8000,
    kDeviceRemoveComplete = 0x8004,
};

inline constexpr int kAboutCommand = 0x0010;

// The program's one window: a borderless skinned dialog with one Start button (package mode), or
// the general tool with Load File (file mode). It owns the image, the session record and the
// worker that runs a session.
class CKR8M631_ISPDlg : public QDialog, private ImageLoadHost, private StationWindow {
    Q_OBJECT
public:
    explicit CKR8M631_ISPDlg(WindowServices services = {}, QWidget* parent = nullptr);
    ~CKR8M631_ISPDlg() override;

    // Builds the window: mode, settings, layout, power check, first device check. False when the
    // window has already been closed (the AC power check was cancelled, or the attached product
    // already carries the current firmware).
    bool OnInitDialog();

    // Handlers.
    void OnStart();
    void OnLoadFile();
    void OnCodeSecurity(int level);
    bool OnDeviceChange(unsigned event);
    void OnIspDeviceRadio();
    void OnCustomerDeviceRadio();
    void OnCheckDevice();
    void OnSetRollingCode();
    void OnSysCommand(int id);
    void OnDestroy();

    bool ValidatePassword();
    void ApplyUiState();
    void ApplySkinLayout();
    bool FindTargetDevice();
    bool FindDeviceByBoxes();
    bool SendCheckDeviceQuery();

    // Worker messages, on the window's thread; `unit` is the index of the Start's unit.
    void OnIspLog(const std::string& text, int unit = 0);
    void OnIspStage(int code, int unit = 0);
    void OnIspProgress(int position, int unit = 0);
    bool OnIspConfirmXtal(const std::string& question);
    Q_INVOKABLE void OnUnitResult(int unit, bool success);
    // Every unit's session has ended: `success` when every unit chosen passed.
    Q_INVOKABLE void OnIspResult(bool success);

    // State, for the workflow and its tests.
    uint8_t m_uiState = 0;
    uint8_t m_savedUiState = 0;
    bool m_bSessionRunning = false;
    bool m_bStartLocked = false;
    bool m_bPackageMode = false;
    std::string m_fileChipName;
    uint16_t m_deviceVid = 0;
    UnopenedDevices m_unopenedInterfaces;  // of the last device search
    uint16_t m_devicePid = 0;
    uint8_t m_passwordBytes[4] = {};
    uint32_t m_selectionMask = 0;
    ImageLoadState m_load;  // image, chip name and row, companion INI, rolling flag, code security
    UiSettings m_settings;  // start values until a package's settings are read
    bool m_bSettingsRead = false;
    int m_outcome = 0;  // 1 success, 2 failure of the last session
    std::string m_strShownVid, m_strShownPid, m_strShownRev;

    const WindowServices& Services() const { return m_services; }
    WindowPrompts& Prompts() { return *m_prompts; }
    Chip_List& ChipList() { return m_chipList; }
    CDevice_List& DeviceList() { return m_deviceList; }
    HidLink& DiscoveryLink() { return m_link; }
    QString StageText() const;
    QString ProgramMessage() const;
    // File mode: why the last Start failed, as shown under the bar; empty after a success.
    QString FailureReason() const;
    QColor ProgressColour() const { return m_progressColour; }
    bool IsSkinned() const { return m_bSkinned; }
    bool WorkerActive() const { return m_workerActive; }
    // The records database the desktop configuration named at the last Start; empty: none.
    const std::string& RecordsDatabase() const { return m_recordsDb; }
    // The Start under way, or the last one; none before the first Start.
    const StartJob* LastJob() const { return m_job ? &*m_job : nullptr; }
    std::string VersionText() const;
    // Blocks until the running session's worker has ended, serving its calls meanwhile; the
    // session is asked to stop through its stop token.
    void StopSessionAndWait();

public slots:
    void done(int result) override;

signals:
    // The stage text a session report has just shown (0 erasing ... 3 verifying).
    void StageShown(int stage);

protected:
    bool eventFilter(QObject* watched, QEvent* event) override;
    void paintEvent(QPaintEvent* event) override;
    void mousePressEvent(QMouseEvent* event) override;
    void mouseMoveEvent(QMouseEvent* event) override;
    void mouseReleaseEvent(QMouseEvent* event) override;
    void contextMenuEvent(QContextMenuEvent* event) override;
    void keyPressEvent(QKeyEvent* event) override;

private:
    // ImageLoadHost: what loads do to the controls.
    bool CheckRollingDefinition(const ImageLoadState& state) override;
    void EnableRollingControls(bool enabled) override;
    void SetImageLoaded(bool loaded) override;
    void ShowPasswordBox(bool visible) override;
    void EnableCodeSecurityButtons(bool enabled) override;
    void SetPasswordText(const std::string& text) override;
    void SetVidText(const std::string& text) override;
    void SetPidText(const std::string& text) override;
    void ExtractSettings(const ResourceSource& resources) override;

    void CreateControls();
    void CreateFonts();
    void ApplySettingsToControls();
    void LoadSkinBitmaps();
    void ApplyTemplateLayout();
    bool CheckAcPower();
    void SetProgressColour(QColor colour);
    void SetProgramMessage(const std::string& text);
    void AppendLog(const std::string& text);
    void SetStageText(int index);
    void SetStartEnabled(bool enabled);
    // Undoes a one-time Start's lock when the records refused it: no unit was touched, and the
    // operator mends the configuration or the database and presses Start again.
    void ReleaseStartLock();
    // The steps of Start after its 200 ms wait, after the device list's 250 ms wait, and of the
    // result after its 500 ms wait; each runs as a continuation so the window stays responsive.
    void ContinueStart();
    void LaunchSession();
    void FinishResult(bool success);
    // Device presence after the settle wait of a device change.
    void CheckDeviceAfterSettle();
    void Defer(int ms, std::function<void()> then);
    StartRequest MakeStartRequest() const;
    void ShowLoadedFile();
    void LayOutFileMode();
    bool StartWorker();
    void JoinWorker();
    bool ConfirmCloseDuringSession();
    void PrepareSimulator(int chipRow);
    void SetExpectedReportSizeFor(int chipRow);

    WindowServices m_services;
    // The device searches, the device check and the check-device query run on this link; each
    // unit of a Start programs on a link of its own with the same backend and waiter.
    HidLink m_link;
    std::unique_ptr<WindowPrompts> m_ownPrompts;
    WindowPrompts* m_prompts = nullptr;
    std::unique_ptr<ResourceSource> m_ownResources;
    std::unique_ptr<SessionLogFile> m_log;
    std::unique_ptr<DeviceMonitor> m_deviceMonitor;
    std::thread m_worker;
    std::atomic<bool> m_stopRequested{false};
    std::atomic<bool> m_workerFinished{true};
    bool m_workerActive = false;
    bool m_bDestroyed = false;
    bool m_bClosing = false;
    bool m_bSkinned = false;
    std::string m_tempFolder;

    QFont m_fontNormal, m_fontStage, m_fontBig, m_fontMessage;
    QImage m_bmpBackground, m_bmpStart, m_bmpStartHover, m_bmpStartDisabled, m_bmpExit,
        m_bmpExitHover;
    QColor m_progressColour;
    QPoint m_dragOffset;     // the point of the window under the pointer when a drag began
    QPoint m_pressPosition;  // where a press on the window's background began
    bool m_backgroundPressed = false;
    bool m_dragging = false;
    bool m_bStarting = false;              // Start's checks run; the worker does not exist yet
    int m_settleGeneration = 0;            // the device change whose settle wait is the latest
    bool m_bAskingToStop = false;          // the close-during-session question is open
    std::optional<bool> m_pendingResult;   // a result that arrived while the question was open
    bool m_bEnterMuted = false;            // Enter does not start: the question just went away
    QPointer<QPushButton> m_tabbedButton;  // the button the operator went to with Tab
    std::optional<StartJob> m_job;         // the Start under way, or the last one
    bool m_bBarShowsFailure = false;       // the bar was filled red to show a failure

    // The units of a Start (window_station.cpp): their serials, records kept only when the
    // desktop configuration names a database, their sessions and their end.
    bool ReadRecordsSetting();
    void RecordsRefusal(const std::string& reason);
    // The records' database when the desktop configuration turns records on; empty when not.
    std::string RecordsLocationQuietly() const;
    // Asks where to save, then writes the production report of this station's records there.
    void SaveProductionReport(const std::string& location);
    bool OpenStation();
    bool PrepareUnits();
    // Keeps every unit's record and settles its serial; the lines that tell why units failed.
    std::vector<std::pair<std::string, std::string>> FinishUnits();
    void ShowUnitProgress();
    // The station's boxes, session-log lines and unit sinks.
    void Refuse(const std::string& text) override;
    void LogLine(const std::string& line) override;
    std::unique_ptr<SessionSink> SinkFor(int unit) override;
    std::string m_recordsDb;                   // read at every Start
    bool m_rollingFromDatabase = false;        // the serial comes from the database's counter
    std::unique_ptr<WindowStation> m_station;  // the Start under way, until its units have ended
    // The ports of the last Start's units that failed, each with the line that tells why.
    std::vector<std::pair<std::string, std::string>> m_lastFailures;
    size_t m_lastUnitCount = 0;         // the units the last Start programmed
    QLabel* m_failureReason = nullptr;  // file mode: the first of them, under the bar
    void ShowFailureReason();

    Chip_List m_chipList;
    CDevice_List m_deviceList;

    // Controls (owned by the window as its children).
    CButtonST* m_exit = nullptr;
    CButtonST* m_loadFile = nullptr;
    CButtonEx* m_start = nullptr;
    QRadioButton* m_ispDevice = nullptr;
    QRadioButton* m_customerDevice = nullptr;
    QLineEdit* m_vid = nullptr;
    QLineEdit* m_pid = nullptr;
    QProgressBar* m_progress = nullptr;
    QListWidget* m_logList = nullptr;
    CColorStatic* m_stage = nullptr;
    CButtonST* m_checkDevice = nullptr;
    QLineEdit* m_password = nullptr;
    CLabelEx* m_version = nullptr;
    QLabel* m_passwordLabel = nullptr;
    QLabel* m_vidLabel = nullptr;
    QLabel* m_pidLabel = nullptr;
    QLabel* m_fileInfo[3] = {};
    QCheckBox* m_enableRolling = nullptr;
    CButtonST* m_setRolling = nullptr;
    QRadioButton* m_cs[4] = {};
    QGroupBox* m_csGroup = nullptr;
    QLineEdit* m_shown[3] = {};
    CTransparentStatic* m_shownLabel[3] = {};
    CTransparentStatic* m_title = nullptr;
    CTransparentStatic* m_programMessage = nullptr;
    CTransparentStatic* m_warning1 = nullptr;
    CTransparentStatic* m_warning2 = nullptr;
};

}  // namespace dorvel
