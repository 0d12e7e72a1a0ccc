// The main window's lifecycle: start-up order, modes, skin, painting, pointer and keyboard, the
// menu and About box, Load File, and the clean-up when it closes.
#include "win32/main_window.h"

#include <dbt.h>
#include <shellapi.h>
#include <windowsx.h>

#include <algorithm>
#include <cstdio>
#include <filesystem>
#include <iterator>

#include "config/settings_archive.h"
#include "config/skin_picture_check.h"
#include "dorvel_version.h"
#include "image/appended_resources.h"
#include "image/image_loader.h"
#include "image/image_texts.h"
#include "image/package_resources.h"
#include "isp/chip_table.h"
#include "isp/window_texts.h"
#include "platform/file.h"
#include "platform/folders.h"
#include "platform/paths.h"
#include "rolling/rolling_code.h"
#include "win32/resource_ids.h"
#include "win32/rolling_dialog.h"
#include "win32/station.h"

namespace dorvel {
namespace {

using namespace window_texts;

constexpr COLORREF kMagenta = RGB(255, 0, 255);
constexpr COLORREF kGrey224 = RGB(224, 224, 224);
constexpr int kEnterMutedMs = 2000;
constexpr UINT kMenuClose = 1, kMenuOpenLog = 2, kMenuAbout = 3;
constexpr UINT kSysAbout = 0x0010;
// Sent to a per-monitor DPI-aware window whose DPI changes (Windows 8.1 and later).
constexpr UINT kWmDpiChanged = 0x02E0;

// The template's places, in pixels of the skin's design: the template font's base units are 6 x
// 13 pixels at 96 dpi, so a horizontal dialog unit is 1.5 pixels and a vertical one 1.625.
int DialogX(int units) {
    return (units * 6 + 2) / 4;
}
int DialogY(int units) {
    return (units * 13 + 4) / 8;
}
PixelRect TemplateRect(int left, int top, int width, int height) {
    const int x0 = DialogX(left), y0 = DialogY(top);
    return PixelRect{x0, y0, DialogX(left + width) - x0, DialogY(top + height) - y0};
}
LayoutBox BoxOf(const PixelRect& rect) {
    return LayoutBox{rect.left, rect.top, rect.width, rect.height};
}

const PixelRect kTemplateStart = TemplateRect(123, 146, 108, 26);
const PixelRect kTemplateExit = TemplateRect(290, 150, 55, 20);
const PixelRect kTemplateProgress = TemplateRect(20, 130, 315, 10);
const PixelRect kTemplateMessage = TemplateRect(23, 20, 304, 24);
const PixelRect kTemplateWarning1 = TemplateRect(11, 103, 337, 25);
const PixelRect kTemplateWarning2 = TemplateRect(18, 45, 333, 25);
const PixelRect kTemplateCheckDevice = TemplateRect(20, 69, 108, 29);
const PixelRect kTemplateTitle = TemplateRect(19, 1, 297, 13);
const PixelRect kTemplateLoadFile = TemplateRect(255, 21, 90, 36);
const PixelRect kTemplateStage = TemplateRect(20, 88, 200, 12);
const PixelRect kTemplatePasswordLabel = TemplateRect(20, 60, 40, 10);
const PixelRect kTemplatePassword = TemplateRect(62, 58, 70, 14);
// Right-aligned with Load File, on the line the stage leaves free at its right.
const PixelRect kTemplateEnableRolling = TemplateRect(250, 90, 95, 10);
// Above it, right-aligned too, clear of the password box.
const PixelRect kTemplateSetRolling = TemplateRect(270, 74, 75, 14);

SkinLayout TemplateLayout() {
    return SkinLayout{BoxOf(kTemplateStart),   BoxOf(kTemplateExit),     BoxOf(kTemplateProgress),
                      BoxOf(kTemplateMessage), BoxOf(kTemplateWarning1), BoxOf(kTemplateWarning2)};
}

// The pointer's place on the screen when the message being handled was sent.
POINT MessageScreenPoint() {
    const DWORD position = GetMessagePos();
    return POINT{GET_X_LPARAM(position), GET_Y_LPARAM(position)};
}

PixelSize SizeOf(const PixelRect& rect) {
    return PixelSize{rect.width, rect.height};
}

RECT ToRect(const PixelRect& rect) {
    return RECT{rect.left, rect.top, rect.left + rect.width, rect.top + rect.height};
}

// A program without any of the package's resources is the general tool; one with some of them
// is a package, whatever it lacks.
bool CarriesPackage(const ResourceSource& resources) {
    for (uint32_t id = kResourceImage; id <= kResourceChecksum; ++id) {
        if (resources.Find(id)) {
            return true;
        }
    }
    return false;
}

std::string VersionLine() {
    return std::string("Version ") + DORVEL_ISP_VERSION;
}

HFONT MakeFont(int pixelHeight, int weight) {
    NONCLIENTMETRICSW metrics{};
    metrics.cbSize = sizeof metrics;
    SystemParametersInfoW(SPI_GETNONCLIENTMETRICS, sizeof metrics, &metrics, 0);
    LOGFONTW font = metrics.lfMessageFont;
    if (pixelHeight > 0) {
        font.lfHeight = -pixelHeight;
    }
    font.lfWeight = weight;
    font.lfQuality = CLEARTYPE_QUALITY;
    return CreateFontIndirectW(&font);
}

HBITMAP LoadBitmapFile(const std::string& path) {
    return static_cast<HBITMAP>(LoadImageW(nullptr, Wide(path).c_str(), IMAGE_BITMAP, 0, 0,
                                           LR_LOADFROMFILE | LR_CREATEDIBSECTION));
}

SIZE BitmapSize(HBITMAP bitmap) {
    BITMAP info{};
    GetObjectW(bitmap, sizeof info, &info);
    return SIZE{info.bmWidth, info.bmHeight};
}

void DrawText(HDC dc, const std::string& text, const PixelRect& place, HFONT font, COLORREF colour,
              UINT format) {
    if (text.empty() || place.IsEmpty()) {
        return;
    }
    RECT rect = ToRect(place);
    HGDIOBJ old = SelectObject(dc, font);
    SetTextColor(dc, colour);
    SetBkMode(dc, TRANSPARENT);
    const std::wstring wide = Wide(text);
    DrawTextW(dc, wide.c_str(), static_cast<int>(wide.size()), &rect, format | DT_NOPREFIX);
    SelectObject(dc, old);
}

INT_PTR CALLBACK AboutProc(HWND hwnd, UINT message, WPARAM wParam, LPARAM) {
    switch (message) {
        case WM_INITDIALOG:
            SetWindowTextW(hwnd, Wide(kAboutTitle).c_str());
            SetDlgItemTextW(hwnd, IDC_ABOUT_VERSION, Wide(VersionLine()).c_str());
            return TRUE;
        case WM_COMMAND:
            if (LOWORD(wParam) == IDOK || LOWORD(wParam) == IDCANCEL) {
                EndDialog(hwnd, LOWORD(wParam));
                return TRUE;
            }
            break;
        default:
            break;
    }
    return FALSE;
}

}  // namespace

// ---- the window ----

MainWindow::MainWindow(Win32Services services) : m_services(services) {
    m_link.SetBackend(m_services.backend);
    m_link.SetTrace(m_services.trace);
}

MainWindow::~MainWindow() {
    if (m_workerActive) {
        StopSessionAndWait();
    }
    JoinWorker();
    OnDestroy();
}

void MainWindow::Run(HINSTANCE instance) {
    m_instance = instance;
    DialogBoxParamW(instance, MAKEINTRESOURCEW(IDD_MAIN), nullptr, &MainWindow::DialogProc,
                    reinterpret_cast<LPARAM>(this));
}

INT_PTR CALLBACK MainWindow::DialogProc(HWND hwnd, UINT message, WPARAM wParam, LPARAM lParam) {
    if (message == WM_INITDIALOG) {
        SetWindowLongPtrW(hwnd, GWLP_USERDATA, lParam);
        auto* window = reinterpret_cast<MainWindow*>(lParam);
        window->m_hwnd = hwnd;
        return window->Handle(message, wParam, lParam);
    }
    auto* window = reinterpret_cast<MainWindow*>(GetWindowLongPtrW(hwnd, GWLP_USERDATA));
    return window == nullptr ? FALSE : window->Handle(message, wParam, lParam);
}

INT_PTR MainWindow::Handle(UINT message, WPARAM wParam, LPARAM lParam) {
    switch (message) {
        case WM_INITDIALOG: {
            m_prompts.SetOwner(m_hwnd);
            HICON icon = LoadIconW(m_instance, MAKEINTRESOURCEW(IDI_APP));
            SendMessageW(m_hwnd, WM_SETICON, ICON_BIG, reinterpret_cast<LPARAM>(icon));
            SendMessageW(m_hwnd, WM_SETICON, ICON_SMALL, reinterpret_cast<LPARAM>(icon));
            if (HMENU system = GetSystemMenu(m_hwnd, FALSE)) {
                AppendMenuW(system, MF_SEPARATOR, 0, nullptr);
                AppendMenuW(system, MF_STRING, kSysAbout, Wide(kAboutItem).c_str());
            }
            DEV_BROADCAST_DEVICEINTERFACE_W filter{};
            filter.dbcc_size = sizeof filter;
            filter.dbcc_devicetype = DBT_DEVTYP_DEVICEINTERFACE;
            // The HID interface class: every HID device that comes or goes.
            filter.dbcc_classguid =
                GUID{0x4D1E55B2, 0xF16F, 0x11CF, {0x88, 0xCB, 0x00, 0x11, 0x11, 0x00, 0x00, 0x30}};
            m_deviceNotify =
                RegisterDeviceNotificationW(m_hwnd, &filter, DEVICE_NOTIFY_WINDOW_HANDLE);
            FitClientToTemplate();
            if (!OnInitDialog()) {
                Close();
                return TRUE;
            }
            m_shown = true;
            return TRUE;
        }
        case WM_ERASEBKGND:
            return TRUE;  // the whole window is painted at once, without flicker
        case WM_PAINT: {
            PAINTSTRUCT ps;
            HDC dc = BeginPaint(m_hwnd, &ps);
            RECT client;
            GetClientRect(m_hwnd, &client);
            HDC memory = CreateCompatibleDC(dc);
            HBITMAP buffer = CreateCompatibleBitmap(dc, client.right, client.bottom);
            HGDIOBJ old = SelectObject(memory, buffer);
            Paint(memory);
            BitBlt(dc, 0, 0, client.right, client.bottom, memory, 0, 0, SRCCOPY);
            SelectObject(memory, old);
            DeleteObject(buffer);
            DeleteDC(memory);
            EndPaint(m_hwnd, &ps);
            return TRUE;
        }
        case WM_LBUTTONDOWN: {
            // The buttons are windows of their own: a press here is on the background.
            SetCapture(m_hwnd);
            m_backgroundPressed = true;
            m_pressScreen = MessageScreenPoint();
            RECT window;
            GetWindowRect(m_hwnd, &window);
            m_windowAtPress = POINT{window.left, window.top};
            return TRUE;
        }
        case WM_MOUSEMOVE: {
            if ((wParam & MK_LBUTTON) == 0) {
                m_backgroundPressed = m_dragging = false;
                return TRUE;
            }
            // Where the pointer was when it moved, not where it is now: a drag that outruns the
            // window's handling still keeps the point pressed under the pointer.
            const POINT screen = MessageScreenPoint();
            if (m_backgroundPressed &&
                (std::abs(screen.x - m_pressScreen.x) >= GetSystemMetrics(SM_CXDRAG) ||
                 std::abs(screen.y - m_pressScreen.y) >= GetSystemMetrics(SM_CYDRAG))) {
                m_backgroundPressed = false;
                m_dragging = true;
            }
            if (m_dragging) {
                // The point pressed stays under the pointer.
                SetWindowPos(m_hwnd, nullptr, m_windowAtPress.x + screen.x - m_pressScreen.x,
                             m_windowAtPress.y + screen.y - m_pressScreen.y, 0, 0,
                             SWP_NOSIZE | SWP_NOZORDER | SWP_NOACTIVATE);
            }
            return TRUE;
        }
        case WM_LBUTTONUP:
            m_backgroundPressed = m_dragging = false;
            // Releasing the capture tells this window so at once (WM_CAPTURECHANGED).
            ReleaseCapture();
            return TRUE;
        case WM_CAPTURECHANGED:
            m_backgroundPressed = m_dragging = false;
            return TRUE;
        case WM_DRAWITEM:
            DrawSkinButton(*reinterpret_cast<const DRAWITEMSTRUCT*>(lParam));
            return TRUE;
        case WM_CONTEXTMENU: {
            POINT at{GET_X_LPARAM(lParam), GET_Y_LPARAM(lParam)};
            if (at.x == -1 && at.y == -1) {
                RECT window;
                GetWindowRect(m_hwnd, &window);
                at = POINT{window.left + 20, window.top + 20};
            }
            ShowContextMenu(at);
            return TRUE;
        }
        case WM_SYSCOMMAND:
            if ((wParam & 0xFFF0) == kSysAbout) {
                ShowAbout();
                return TRUE;
            }
            return FALSE;
        case WM_COMMAND:
            switch (LOWORD(wParam)) {
                case IDOK:
                    // Enter presses Exit or Load File when Tab took the focus there; otherwise
                    // (a button clicked, or focused as the window opened) it is Start, unless a
                    // question that just went away may have taken the operator's Enter meant
                    // for it.
                    if (m_tabbedButton != nullptr && GetFocus() == m_tabbedButton &&
                        m_tabbedButton != m_startButton) {
                        return OnButtonCommand(GetDlgCtrlID(m_tabbedButton)) ? TRUE : FALSE;
                    }
                    if (m_startEnabled && !m_bEnterMuted) {
                        OnStart();
                    }
                    return TRUE;
                case IDCANCEL:
                    return TRUE;  // Escape never closes this window
                case IDC_SET_ROLLING:
                    OnSetRollingCode();
                    return TRUE;
                default:
                    break;
            }
            return HIWORD(wParam) == BN_CLICKED && OnButtonCommand(LOWORD(wParam)) ? TRUE : FALSE;
        case WM_CLOSE:
            RequestClose();
            return TRUE;
        case WM_TIMER: {
            KillTimer(m_hwnd, wParam);
            auto found = m_deferred.find(wParam);
            if (found == m_deferred.end()) {
                return TRUE;
            }
            std::function<void()> then = std::move(found->second);
            m_deferred.erase(found);
            if (!m_bClosing) {
                then();
            }
            return TRUE;
        }
        case kWmDpiChanged:
            OnDpiChanged(HIWORD(wParam), *reinterpret_cast<const RECT*>(lParam));
            return TRUE;
        case WM_DEVICECHANGE:
            if (wParam == DBT_DEVICEARRIVAL || wParam == DBT_DEVICEREMOVECOMPLETE) {
                OnDeviceChange(static_cast<unsigned>(wParam));
            }
            return TRUE;
        case kMsgCall:
            (*reinterpret_cast<std::function<void()>*>(lParam))();
            return TRUE;
        case kMsgUnitResult:
            OnUnitResult(static_cast<int>(wParam), lParam != 0);
            return TRUE;
        case kMsgAllEnded:
            OnIspResult(wParam != 0);
            return TRUE;
        default:
            break;
    }
    return FALSE;
}

bool MainWindow::OnInitDialog() {
    m_title = "Static";

    // Mode. A program file that carries no package at all is the general tool.
    auto own = std::make_unique<ExecutableResourceSource>();
    const bool havePackage = own->HasPackage() || CarriesPackage(*own);
    m_ownResources = std::move(own);
    if (havePackage) {
        ImageLoader loader(m_load, *this, m_prompts);
        m_bPackageMode = loader.LoadEmbeddedPackage(*m_ownResources);
    }
    if (m_bPackageMode && !m_bSettingsRead) {
        // Packed without settings, the package has no title of its own: its first line names
        // what it programs instead of the template's placeholder.
        m_title = std::string(kPackageLinePrefix) + m_load.chipName;
    }
    // Tab goes from the top down: Load File, the file's boxes, Start, Exit.
    if (!m_bPackageMode) {
        m_title = kNothingLoadedLine;
        m_loadButton = CreateSkinButton(IDC_LOAD_FILE);
        CreatePasswordBox();
        CreateRollingBox();
    }
    m_startButton = CreateSkinButton(IDC_START);
    m_exitButton = CreateSkinButton(IDC_EXIT);
    SetWindowTextW(m_hwnd, Wide(m_bSettingsRead && !m_settings.title.empty() ? m_settings.title
                                : m_bPackageMode                             ? m_title
                                                                             : "dorvel-isp")
                               .c_str());
    m_bSkinned = m_bSettingsRead;
    CreateFonts();
    LayOut();

    if (m_settings.acPowerCheck) {
        SYSTEM_POWER_STATUS power{};
        while (GetSystemPowerStatus(&power) && power.ACLineStatus == 0) {
            if (!m_prompts.AskOkCancel(m_settings.title, m_settings.acWarning, PromptIcon::kNone)) {
                return false;
            }
        }
    }
    OnDeviceChange(DBT_DEVICEARRIVAL);
    return !m_bClosing;
}

void MainWindow::ExtractSettings(const ResourceSource& resources) {
    std::string error;
    m_tempFolder = PrivateTempFolder(&error).value_or(std::string());
    if (m_tempFolder.empty()) {
        m_log.Write("No private temporary folder for the settings: " + error);
        return;
    }
    SettingsExtraction extraction =
        dorvel::ExtractSettings(resources.Find(kSettingsArchiveResource), m_tempFolder, m_prompts);
    if (!extraction.settings) {
        if (!extraction.result.ok()) {
            m_log.Write("Settings not read: " + extraction.result.message());
        }
        return;
    }
    m_settings = std::move(*extraction.settings);
    m_bSettingsRead = true;
    // What the package lacks is made up from the window's own texts and template places, so
    // that a package without some settings still shows a usable window; the log says what.
    if (!m_settings.fileFound) {
        m_log.Write(NoSettingsFileWarning());
    }
    for (const std::string& key : MissingLookKeys(m_settings)) {
        m_log.Write(MissingKeyWarning(key));
    }
    RestoreMissingLookValues(m_settings);
    m_settings.layout = LayoutWithFallback(m_settings, TemplateLayout());
    m_title = m_settings.title;
    if (m_settings.warningText1) {
        m_warning1 = *m_settings.warningText1;
    }
    if (m_settings.warningText2) {
        m_warning2 = *m_settings.warningText2;
    }
    if (m_settings.programText) {
        m_programMessage = *m_settings.programText;
    }
    if (!m_settings.deviceChangeCheck) {
        SetStartEnabled(true);
    }
    LoadSkinBitmaps();
}

void MainWindow::LoadSkinBitmaps() {
    HBITMAP* const targets[] = {&m_bmpBackground,    &m_bmpStart, &m_bmpStartHover,
                                &m_bmpStartDisabled, &m_bmpExit,  &m_bmpExitHover};
    const std::vector<SkinPictureFile> files = SkinPictureFiles(m_settings);
    for (size_t i = 0; i < files.size() && i < std::size(targets); ++i) {
        // The headers are checked before the system decodes anything, so that a picture that
        // claims an absurd size is refused.
        const PictureCheck check = CheckSkinPicture(files[i].path);
        if (check.status != PictureStatus::kOk) {
            m_log.Write(PictureWarning(files[i].name, check.problem));
            continue;
        }
        *targets[i] = LoadBitmapFile(files[i].path);
        if (*targets[i] == nullptr) {
            m_log.Write(PictureWarning(files[i].name, "the system cannot read it"));
        }
    }
}

// The template's size in the template font's own units (533 x 293 pixels at 96 dpi), whatever
// font the system substitutes for it: the skin is designed for that size.
void MainWindow::FitClientToTemplate() {
    HDC screen = GetDC(nullptr);
    m_dpi = GetDeviceCaps(screen, LOGPIXELSX);
    ReleaseDC(nullptr, screen);
    RECT window{0, 0, ScaleToDpi(DialogX(355), m_dpi), ScaleToDpi(DialogY(180), m_dpi)};
    AdjustWindowRectEx(&window, static_cast<DWORD>(GetWindowLongW(m_hwnd, GWL_STYLE)), FALSE,
                       static_cast<DWORD>(GetWindowLongW(m_hwnd, GWL_EXSTYLE)));
    const int width = window.right - window.left, height = window.bottom - window.top;
    RECT work;
    SystemParametersInfoW(SPI_GETWORKAREA, 0, &work, 0);
    SetWindowPos(m_hwnd, nullptr, work.left + (work.right - work.left - width) / 2,
                 work.top + (work.bottom - work.top - height) / 2, width, height,
                 SWP_NOZORDER | SWP_NOACTIVATE);
}

void MainWindow::LayOut() {
    RECT client;
    GetClientRect(m_hwnd, &client);
    const PixelSize window{client.right, client.bottom};
    m_titleRect = ScaleToDpi(kTemplateTitle, m_dpi);
    m_loadFileRect = m_bPackageMode ? PixelRect{} : ScaleToDpi(kTemplateLoadFile, m_dpi);
    m_stageRect = ScaleToDpi(kTemplateStage, m_dpi);
    PlaceFileModeBoxes();
    if (m_bSkinned) {
        m_positions = ComputeSkinPositions(ScaleForWindow(window), m_settings.layout,
                                           SizeOf(kTemplateMessage), SizeOf(kTemplateWarning1),
                                           SizeOf(kTemplateWarning2));
        KeepFallbackButtonsClear(m_settings, window, m_positions);
    } else {
        // Without a skin the window keeps the template's places.
        m_positions = SkinPositions{
            ScaleToDpi(kTemplateStart, m_dpi),   ScaleToDpi(kTemplateCheckDevice, m_dpi),
            ScaleToDpi(kTemplateExit, m_dpi),    ScaleToDpi(kTemplateProgress, m_dpi),
            ScaleToDpi(kTemplateMessage, m_dpi), ScaleToDpi(kTemplateWarning1, m_dpi),
            ScaleToDpi(kTemplateWarning2, m_dpi)};
    }
    PlaceSkinButtons();
}

// ---- DPI ----

// The texts' sizes are the design's at 96 dpi; the boxes take the dialog font's size.
void MainWindow::CreateFonts() {
    DeleteFonts();
    m_fontNormal = MakeFont(ScaleToDpi(18, m_dpi), FW_NORMAL);
    m_fontStage = MakeFont(ScaleToDpi(15, m_dpi), FW_BOLD);
    m_fontBig = MakeFont(ScaleToDpi(20, m_dpi), FW_BOLD);
    m_fontMessage = MakeFont(ScaleToDpi(m_settings.msgFontSize, m_dpi), FW_BOLD);
    m_fontControls = MakeFont(ScaleToDpi(11, m_dpi), FW_NORMAL);  // the template font, 8 pt
    for (HWND box : {m_passwordBox, m_rollingBox, m_setRollingButton}) {
        if (box != nullptr) {
            SendMessageW(box, WM_SETFONT, reinterpret_cast<WPARAM>(m_fontControls), TRUE);
        }
    }
}

// Moved to a screen of another DPI: the system suggests the window's new place and size, and
// everything in it is laid out again for that DPI.
void MainWindow::OnDpiChanged(int dpi, const RECT& suggested) {
    m_dpi = dpi > 0 ? dpi : kDesignDpi;
    SetWindowPos(m_hwnd, nullptr, suggested.left, suggested.top, suggested.right - suggested.left,
                 suggested.bottom - suggested.top, SWP_NOZORDER | SWP_NOACTIVATE);
    CreateFonts();
    LayOut();
    Invalidate();
}

void MainWindow::PlaceFileModeBoxes() {
    m_passwordLabelRect = ScaleToDpi(kTemplatePasswordLabel, m_dpi);
    const std::pair<HWND, PixelRect> boxes[] = {{m_passwordBox, kTemplatePassword},
                                                {m_rollingBox, kTemplateEnableRolling},
                                                {m_setRollingButton, kTemplateSetRolling}};
    for (const auto& [box, design] : boxes) {
        if (box != nullptr) {
            const PixelRect place = ScaleToDpi(design, m_dpi);
            MoveWindow(box, place.left, place.top, place.width, place.height, TRUE);
        }
    }
}

// ---- the password box ----

void MainWindow::CreatePasswordBox() {
    const PixelRect place = ScaleToDpi(kTemplatePassword, m_dpi);
    m_passwordBox = CreateWindowExW(WS_EX_CLIENTEDGE, L"EDIT", Wide(m_password).c_str(),
                                    WS_CHILD | WS_TABSTOP | ES_PASSWORD | ES_AUTOHSCROLL,
                                    place.left, place.top, place.width, place.height, m_hwnd,
                                    reinterpret_cast<HMENU>(static_cast<INT_PTR>(IDC_PASSWORD)),
                                    m_instance, nullptr);
    if (m_passwordBox != nullptr) {
        SendMessageW(m_passwordBox, EM_SETLIMITTEXT, 16, 0);
    }
}

void MainWindow::ShowPasswordBox(bool visible) {
    if (m_passwordBox != nullptr) {
        ShowWindow(m_passwordBox, visible ? SW_SHOW : SW_HIDE);
        Invalidate();
    }
}

void MainWindow::SetPasswordText(const std::string& text) {
    m_password = text;
    if (m_passwordBox != nullptr) {
        SetWindowTextW(m_passwordBox, Wide(text).c_str());
    }
}

// A session's password and serials cannot change under it.
void MainWindow::EnableFileModeBoxes(bool enabled) {
    if (m_passwordBox != nullptr) {
        EnableWindow(m_passwordBox, enabled ? TRUE : FALSE);
    }
    for (HWND rolling : {m_rollingBox, m_setRollingButton}) {
        if (rolling != nullptr) {
            EnableWindow(rolling, enabled && IsWindowVisible(rolling) ? TRUE : FALSE);
        }
    }
}

// What Start checks and sends: the box's text where the operator can see it, else the
// package's password or the default.
std::string MainWindow::PasswordText() const {
    if (m_passwordBox == nullptr || !IsWindowVisible(m_passwordBox)) {
        return m_password;
    }
    wchar_t text[64] = {};
    GetWindowTextW(m_passwordBox, text, static_cast<int>(std::size(text)));
    return Narrow(text);
}

// ---- painting ----

void MainWindow::Invalidate() {
    if (m_hwnd != nullptr) {
        // The buttons are children the window clips: they are redrawn with it.
        RedrawWindow(m_hwnd, nullptr, nullptr, RDW_INVALIDATE | RDW_ALLCHILDREN);
    }
}

void MainWindow::DrawButton(HDC dc, const PixelRect& place, HBITMAP picture,
                            const std::string& caption, bool enabled, bool platformLook) {
    if (place.IsEmpty()) {
        return;
    }
    RECT rect = ToRect(place);
    if (picture != nullptr && !platformLook) {
        // Magenta is the picture's transparent colour: the skin shows through it.
        HDC source = CreateCompatibleDC(dc);
        HGDIOBJ old = SelectObject(source, picture);
        const SIZE size = BitmapSize(picture);
        TransparentBlt(dc, rect.left, rect.top, place.width, place.height, source, 0, 0, size.cx,
                       size.cy, kMagenta);
        SelectObject(source, old);
        DeleteDC(source);
        DrawText(dc, caption, place, m_fontBig, enabled ? RGB(255, 255, 255) : RGB(160, 160, 160),
                 DT_CENTER | DT_VCENTER | DT_SINGLELINE);
        return;
    }
    DrawFrameControl(dc, &rect, DFC_BUTTON,
                     DFCS_BUTTONPUSH | (enabled ? 0u : static_cast<UINT>(DFCS_INACTIVE)));
    DrawText(dc, caption, place, m_fontBig, GetSysColor(enabled ? COLOR_BTNTEXT : COLOR_GRAYTEXT),
             DT_CENTER | DT_VCENTER | DT_SINGLELINE);
}

void MainWindow::Paint(HDC dc) {
    RECT client;
    GetClientRect(m_hwnd, &client);
    const bool background = m_bSkinned && m_bmpBackground != nullptr;
    if (background) {
        HDC source = CreateCompatibleDC(dc);
        HGDIOBJ old = SelectObject(source, m_bmpBackground);
        const SIZE size = BitmapSize(m_bmpBackground);
        SetStretchBltMode(dc, HALFTONE);
        StretchBlt(dc, 0, 0, client.right, client.bottom, source, 0, 0, size.cx, size.cy, SRCCOPY);
        SelectObject(source, old);
        DeleteDC(source);
    } else {
        FillRect(dc, &client, GetSysColorBrush(COLOR_BTNFACE));
        // A borderless window needs an edge.
        FrameRect(dc, &client, GetSysColorBrush(COLOR_BTNSHADOW));
    }
    // The skin's colours suit its dark picture; on the light platform face the texts turn dark.
    const COLORREF text = GetSysColor(COLOR_WINDOWTEXT);
    const COLORREF grey = background ? kGrey224 : text;
    const Rgb message = MessageColour(m_settings);
    const COLORREF messageColour =
        background || !m_bSkinned ? RGB(message.r, message.g, message.b) : text;
    DrawText(dc, m_title, m_titleRect, m_fontBig, grey,
             DT_LEFT | DT_VCENTER | DT_SINGLELINE | DT_END_ELLIPSIS);
    DrawText(dc, m_programMessage, m_positions.programMessage, m_fontMessage,
             m_bSkinned ? messageColour : text, DT_LEFT | DT_WORDBREAK);
    DrawText(dc, m_warning1, m_positions.warning1, m_fontStage, grey, DT_LEFT | DT_WORDBREAK);
    DrawText(dc, m_warning2, m_positions.warning2, m_fontStage, grey, DT_LEFT | DT_WORDBREAK);
    if (m_passwordBox != nullptr && IsWindowVisible(m_passwordBox)) {
        DrawText(dc, kPasswordLabel, m_passwordLabelRect, m_fontControls, text,
                 DT_LEFT | DT_VCENTER | DT_SINGLELINE);
    }
    if (!m_bPackageMode && m_bSessionRunning) {
        DrawText(dc, m_stageText, m_stageRect, m_fontStage, RGB(0, 0, 192),
                 DT_CENTER | DT_VCENTER | DT_SINGLELINE);
    }
    if (!m_bPackageMode && !m_failureLine.empty()) {
        // Just above the bar: below it, Start takes the room.
        const PixelRect bar = m_positions.progress;
        DrawText(dc, m_failureLine, PixelRect{bar.left, bar.top - 22, bar.width, 18}, m_fontNormal,
                 RGB(192, 0, 0), DT_LEFT | DT_SINGLELINE | DT_END_ELLIPSIS);
    }

    // The bar: a sunken frame and a fill the program draws itself, green while programming and
    // red after a failure.
    const PixelRect bar = m_positions.progress;
    if (!bar.IsEmpty()) {
        RECT frame = ToRect(bar);
        FillRect(dc, &frame, GetSysColorBrush(COLOR_WINDOW));
        DrawEdge(dc, &frame, BDR_SUNKENOUTER, BF_RECT);
        const int inner = std::max(0, bar.width - 2);
        const int filled = inner * std::clamp(m_progress, 0, 100) / 100;
        if (filled > 0) {
            RECT fill{frame.left + 1, frame.top + 1, frame.left + 1 + filled, frame.bottom - 1};
            HBRUSH brush = CreateSolidBrush(m_progressColour);
            FillRect(dc, &fill, brush);
            DeleteObject(brush);
        }
    }
}

// One button's face as the window would show it at the button's place: the skin's picture (its
// magenta transparent) or the platform's push button.
void MainWindow::PaintButtonFace(HDC dc, int id, bool pressed) {
    const bool skinLook = m_bSkinned;
    switch (id) {
        case IDC_START: {
            const bool lit = m_hoverStart || pressed;
            HBITMAP start = !m_startEnabled                     ? m_bmpStartDisabled
                            : lit && m_bmpStartHover != nullptr ? m_bmpStartHover
                                                                : m_bmpStart;
            if (start == nullptr) {
                start = m_bmpStart;
            }
            DrawButton(dc, m_positions.start, start, m_settings.startButton, m_startEnabled,
                       !skinLook || m_bmpStart == nullptr);
            break;
        }
        case IDC_EXIT: {
            const bool lit = m_hoverExit || pressed;
            HBITMAP exit = lit && m_bmpExitHover != nullptr ? m_bmpExitHover : m_bmpExit;
            DrawButton(dc, m_positions.exit, exit, exit == nullptr ? "Exit" : "", true,
                       !skinLook || exit == nullptr);
            break;
        }
        case IDC_LOAD_FILE:
            DrawButton(dc, m_loadFileRect, nullptr, "Load File", !m_bSessionRunning && !m_bStarting,
                       true);
            break;
        default:
            break;
    }
}

// ---- menu and About ----

void MainWindow::ShowContextMenu(POINT at) {
    // The window has no title bar; its menu offers what a system menu would.
    HMENU menu = CreatePopupMenu();
    AppendMenuW(menu, MF_STRING, kMenuClose, L"&Close");
    AppendMenuW(menu, MF_STRING, kMenuOpenLog, Wide(kOpenLogItem).c_str());
    AppendMenuW(menu, MF_SEPARATOR, 0, nullptr);
    AppendMenuW(menu, MF_STRING, kMenuAbout, Wide(kAboutItem).c_str());
    const UINT chosen = static_cast<UINT>(
        TrackPopupMenu(menu, TPM_RETURNCMD | TPM_RIGHTBUTTON, at.x, at.y, 0, m_hwnd, nullptr));
    DestroyMenu(menu);
    switch (chosen) {
        case kMenuClose:
            RequestClose();
            break;
        case kMenuOpenLog:
            ShellExecuteW(m_hwnd, L"open", Wide(m_log.Path()).c_str(), nullptr, nullptr,
                          SW_SHOWNORMAL);
            break;
        case kMenuAbout:
            ShowAbout();
            break;
        default:
            break;
    }
}

void MainWindow::ShowAbout() {
    DialogBoxParamW(m_instance, MAKEINTRESOURCEW(IDD_ABOUT), m_hwnd, &AboutProc, 0);
}

// ---- ImageLoadHost ----

bool MainWindow::CheckRollingDefinition(const ImageLoadState& state) {
    return dorvel::CheckRollingDefinition(state, m_prompts);
}

void MainWindow::EnableRollingControls(bool enabled) {
    for (HWND rolling : {m_rollingBox, m_setRollingButton}) {
        if (rolling != nullptr) {
            EnableWindow(rolling, enabled ? TRUE : FALSE);
            ShowWindow(rolling, enabled ? SW_SHOW : SW_HIDE);
        }
    }
}

// "Set Rolling Code" above the box, both hidden until an INI defines a usable rolling code.
void MainWindow::CreateRollingBox() {
    const PixelRect button = ScaleToDpi(kTemplateSetRolling, m_dpi);
    m_setRollingButton = CreateWindowExW(
        0, L"BUTTON", Wide(kSetRollingLabel).c_str(), WS_CHILD | WS_TABSTOP | BS_PUSHBUTTON,
        button.left, button.top, button.width, button.height, m_hwnd,
        reinterpret_cast<HMENU>(static_cast<INT_PTR>(IDC_SET_ROLLING)), m_instance, nullptr);
    const PixelRect place = ScaleToDpi(kTemplateEnableRolling, m_dpi);
    m_rollingBox = CreateWindowExW(
        0, L"BUTTON", Wide(kEnableRollingLabel).c_str(), WS_CHILD | WS_TABSTOP | BS_AUTOCHECKBOX,
        place.left, place.top, place.width, place.height, m_hwnd,
        reinterpret_cast<HMENU>(static_cast<INT_PTR>(IDC_ENABLE_ROLLING)), m_instance, nullptr);
}

void MainWindow::OnSetRollingCode() {
    const int row = FindChipRow(m_fileChipName.c_str());
    const int familyType = g_targetChips[row].familyType;
    if (familyType < 0 || familyType > 2 || m_bSessionRunning || m_bStarting) {
        return;
    }
    EditRollingCode(m_instance, m_hwnd, familyType, m_load.iniPath, m_prompts);
}

// As in the Qt window, file mode hands out serials only when the operator asks for them.
bool MainWindow::RollingTicked() const {
    return m_rollingBox != nullptr && IsWindowVisible(m_rollingBox) &&
           SendMessageW(m_rollingBox, BM_GETCHECK, 0, 0) == BST_CHECKED;
}

void MainWindow::SetImageLoaded(bool loaded) {
    m_imageLoaded = loaded;
}

// ---- file mode ----

void MainWindow::OnLoadFile() {
    // The image a session is programming is not replaced under it.
    if (m_bSessionRunning || m_bStarting) {
        return;
    }
    std::optional<std::string> chip = PickChip(m_instance, m_hwnd);
    if (!chip) {
        return;
    }
    m_fileChipName = *chip;
    ImageLoader loader(m_load, *this, m_prompts);
    loader.LoadFileForChip(m_fileChipName);
    if (m_imageLoaded) {
        m_title = m_fileChipName + ": " + FileNameOf(m_load.loadedPath);
    } else {
        m_title = kNothingLoadedLine;
    }
    Invalidate();
}

// ---- closing ----

void MainWindow::RequestClose() {
    if (m_bClosing) {
        return;
    }
    if (m_workerActive) {
        if (!ConfirmCloseDuringSession()) {
            if (m_pendingResult) {
                // The session ended while the question was open: show its outcome instead of
                // closing under it; the Enter that may have been meant for the question must not
                // start the next unit.
                const bool success = *m_pendingResult;
                m_pendingResult.reset();
                m_bEnterMuted = true;
                OnIspResult(success);
                Defer(kEnterMutedMs, [this] { m_bEnterMuted = false; });
            }
            return;
        }
        StopSessionAndWait();
    }
    Close();
}

void MainWindow::Close() {
    m_bClosing = true;
    OnDestroy();
    EndDialog(m_hwnd, IDOK);
}

void MainWindow::OnDestroy() {
    if (m_bDestroyed) {
        return;
    }
    m_bDestroyed = true;
    for (const auto& timer : m_deferred) {
        KillTimer(m_hwnd, timer.first);
    }
    m_deferred.clear();
    if (m_deviceNotify != nullptr) {
        UnregisterDeviceNotification(m_deviceNotify);
        m_deviceNotify = nullptr;
    }
    if (m_bPackageMode && !m_tempFolder.empty()) {
        CleanUpSettings(m_tempFolder);
    }
    for (HBITMAP* bitmap : {&m_bmpBackground, &m_bmpStart, &m_bmpStartHover, &m_bmpStartDisabled,
                            &m_bmpExit, &m_bmpExitHover}) {
        if (*bitmap != nullptr) {
            DeleteObject(*bitmap);
            *bitmap = nullptr;
        }
    }
    DeleteFonts();
}

void MainWindow::DeleteFonts() {
    for (HFONT* font : {&m_fontBig, &m_fontStage, &m_fontMessage, &m_fontNormal, &m_fontControls}) {
        if (*font != nullptr) {
            DeleteObject(*font);
            *font = nullptr;
        }
    }
}

}  // namespace dorvel
