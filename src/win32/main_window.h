#pragma once

#include <windows.h>

#include <atomic>
#include <cstdint>
#include <functional>
#include <map>
#include <memory>
#include <optional>
#include <string>
#include <thread>
#include <utility>
#include <vector>

#include "config/skin_geometry.h"
#include "config/ui_settings.h"
#include "hid/hid_link.h"
#include "image/image_load_host.h"
#include "image/image_texts.h"
#include "image/user_prompts.h"
#include "win32/prompts.h"
#include "workflow/session_log_file.h"
#include "workflow/simulated_device.h"
#include "workflow/start_job.h"
#include "workflow/window_station.h"

namespace dorvel {

class HidBackend;
class ReportTrace;
class ResourceSource;

// What the window takes from outside: the simulated device and its trace, or nothing for USB.
struct Win32Services {
    DeviceSimulator* simulator = nullptr;
    HidBackend* backend = nullptr;  // null: the system's HID
    ReportTrace* trace = nullptr;
};

// Messages the worker sends the window.
enum : UINT {
    kMsgCall = WM_APP + 1,        // lParam: std::function<void()>*, run on the window's thread
    kMsgUnitResult = WM_APP + 2,  // wParam: unit, lParam: success
    kMsgAllEnded = WM_APP + 3,    // wParam: every unit passed
};

// The program's one window: the skinned updater (package mode) or the general tool with Load
// File (file mode). It owns the image, the Start job and the worker that runs the units.
class MainWindow : private ImageLoadHost, private StationWindow {
public:
    explicit MainWindow(Win32Services services);
    ~MainWindow() override;

    // Shows the window modally until it closes.
    void Run(HINSTANCE instance);

private:
    friend class Win32SessionSink;
    static INT_PTR CALLBACK DialogProc(HWND hwnd, UINT message, WPARAM wParam, LPARAM lParam);
    INT_PTR Handle(UINT message, WPARAM wParam, LPARAM lParam);

    bool OnInitDialog();
    void ExtractSettings(const ResourceSource& resources) override;
    bool CheckRollingDefinition(const ImageLoadState& state) override;
    void EnableRollingControls(bool enabled) override;
    // File mode: the box that lets Start hand out the rolling code's serials.
    void CreateRollingBox();
    bool RollingTicked() const;
    // File mode: "Set Rolling Code", which edits the INI's value and step.
    void OnSetRollingCode();
    void SetImageLoaded(bool loaded) override;
    void ShowPasswordBox(bool visible) override;
    void EnableCodeSecurityButtons(bool) override {}
    void SetPasswordText(const std::string& text) override;
    // File mode: the box where the operator types a KR8 file's password.
    void CreatePasswordBox();
    std::string PasswordText() const;
    void EnableFileModeBoxes(bool enabled);
    void SetVidText(const std::string& text) override { m_vid = text; }
    void SetPidText(const std::string& text) override { m_pid = text; }

    void LoadSkinBitmaps();
    void FitClientToTemplate();
    void LayOut();
    void CreateFonts();
    void DeleteFonts();
    void OnDpiChanged(int dpi, const RECT& suggested);
    void PlaceFileModeBoxes();

    // Start and its continuations.
    void OnStart();
    void ContinueStart();
    void LaunchSession();
    bool StartWorker();
    void JoinWorker();
    void OnUnitResult(int unit, bool success);
    void OnIspResult(bool success);
    void FinishResult(bool success);
    void OnIspLog(const std::string& text, int unit);
    void OnIspStage(int code, int unit);
    void OnIspProgress(int position, int unit);
    void ShowUnitProgress();
    StartRequest MakeStartRequest() const;
    bool ReadRecordsSetting();
    void RecordsRefusal(const std::string& reason);
    bool OpenStation();
    bool PrepareUnits();
    std::vector<std::pair<std::string, std::string>> FinishUnits();
    void ReleaseStartLock();
    // The station's boxes, session-log lines and unit sinks.
    void Refuse(const std::string& text) override;
    void LogLine(const std::string& line) override;
    std::unique_ptr<SessionSink> SinkFor(int unit) override;
    bool ChooseDevices();

    // File mode.
    void OnLoadFile();

    // Device presence.
    void OnDeviceChange(unsigned event);
    void CheckDeviceAfterSettle();
    bool FindTargetDevice();
    void PrepareSimulator(int chipRow);

    // Closing.
    void RequestClose();
    bool ConfirmCloseDuringSession();
    void StopSessionAndWait();
    void OnDestroy();
    void Close();

    void Defer(int ms, std::function<void()> then);
    void SetStartEnabled(bool enabled);
    void SetProgramMessage(const std::string& text);
    void SetProgress(int position);
    void SetProgressColour(COLORREF colour);
    void AppendLog(const std::string& text);
    void ShowContextMenu(POINT at);
    void ShowAbout();
    void Paint(HDC dc);
    void DrawButton(HDC dc, const PixelRect& place, HBITMAP picture, const std::string& caption,
                    bool enabled, bool platformLook);
    void Invalidate();

    // Load File, Start and Exit: owner-drawn buttons at the skin's places, so that Tab, Enter,
    // Space and the focus rectangle work as on any button (skin_buttons.cpp).
    HWND CreateSkinButton(int id);
    void PlaceSkinButtons();
    PixelRect SkinButtonPlace(int id) const;
    void DrawSkinButton(const DRAWITEMSTRUCT& item);
    void PaintButtonFace(HDC dc, int id, bool pressed);
    bool OnButtonCommand(int id);
    void SetButtonHover(int id, bool hover);
    static LRESULT CALLBACK SkinButtonProc(HWND button, UINT message, WPARAM wParam, LPARAM lParam,
                                           UINT_PTR id, DWORD_PTR window);

    Win32Services m_services;
    HWND m_hwnd = nullptr;
    HINSTANCE m_instance = nullptr;
    HidLink m_link;
    Win32Prompts m_prompts;
    std::unique_ptr<ResourceSource> m_ownResources;
    SessionLogFile m_log{std::string()};
    HDEVNOTIFY m_deviceNotify = nullptr;

    ImageLoadState m_load;
    UiSettings m_settings;
    bool m_bSettingsRead = false;
    bool m_bPackageMode = false;
    bool m_bSkinned = false;
    std::string m_tempFolder;
    std::string m_fileChipName;
    // What the Qt window's password and VID/PID boxes hold: their defaults, or the package's.
    std::string m_password = image_texts::kDefaultPassword;
    HWND m_passwordBox = nullptr;
    HWND m_setRollingButton = nullptr;  // file mode only, beside the rolling box
    HWND m_rollingBox = nullptr;  // file mode only; shown while the INI defines a rolling code  //
                                  // file mode only; shown while a KR8 file is loaded
    PixelRect m_passwordLabelRect;
    std::string m_vid = image_texts::kDefaultVid;
    std::string m_pid = image_texts::kDefaultPid;
    bool m_imageLoaded = false;

    // What the window shows.
    std::string m_title;
    std::string m_programMessage = "ISP Program";
    std::string m_warning1, m_warning2;
    std::string m_stageText;
    std::string m_failureLine;  // file mode: why the last Start failed
    int m_progress = 0;
    COLORREF m_progressColour = RGB(0, 255, 0);
    bool m_bBarShowsFailure = false;
    bool m_startEnabled = true;
    bool m_hoverStart = false, m_hoverExit = false;
    HWND m_loadButton = nullptr, m_startButton = nullptr, m_exitButton = nullptr;
    HWND m_tabbedButton = nullptr;  // the button Tab moved the focus to, while it keeps it
    SkinPositions m_positions;
    PixelRect m_titleRect, m_loadFileRect, m_stageRect;
    HBITMAP m_bmpBackground = nullptr, m_bmpStart = nullptr, m_bmpStartHover = nullptr,
            m_bmpStartDisabled = nullptr, m_bmpExit = nullptr, m_bmpExitHover = nullptr;
    HFONT m_fontBig = nullptr, m_fontStage = nullptr, m_fontMessage = nullptr,
          m_fontNormal = nullptr, m_fontControls = nullptr;
    int m_dpi = kDesignDpi;  // the DPI of the screen the window is on

    // Dragging: the pointer's screen place and the window's when the press began.
    bool m_backgroundPressed = false, m_dragging = false;
    POINT m_pressScreen{}, m_windowAtPress{};

    // Start and its worker.
    std::optional<StartJob> m_job;
    std::unique_ptr<WindowStation> m_station;
    uint32_t m_selectionMask = 0;
    std::thread m_worker;
    std::atomic<bool> m_workerFinished{true};
    std::atomic<bool> m_stopRequested{false};
    bool m_workerActive = false;
    bool m_bSessionRunning = false;
    bool m_bStarting = false;
    bool m_bStartLocked = false;
    bool m_bClosing = false;
    bool m_bDestroyed = false;
    bool m_bAskingToStop = false;
    bool m_bEnterMuted = false;
    std::optional<bool> m_pendingResult;
    int m_outcome = 0;
    int m_settleGeneration = 0;
    bool m_shown = false;
    std::string m_recordsDb;
    bool m_rollingFromDatabase = false;
    std::vector<std::pair<std::string, std::string>> m_lastFailures;
    size_t m_lastUnitCount = 0;

    std::map<UINT_PTR, std::function<void()>> m_deferred;
    UINT_PTR m_nextTimer = 100;
};

}  // namespace dorvel
