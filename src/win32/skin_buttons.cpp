// Load File, Start and Exit as buttons of their own: owner-drawn with the skin's pictures at the
// skin's places, they take the keyboard's focus, Tab, Enter and Space like any push button and
// show the focus rectangle, while the pointer still finds them where the skin draws them.
#include <windows.h>

#include <commctrl.h>

#include "win32/main_window.h"
#include "win32/resource_ids.h"

namespace dorvel {

HWND MainWindow::CreateSkinButton(int id) {
    HWND button =
        CreateWindowExW(0, L"BUTTON", L"", WS_CHILD | WS_TABSTOP | BS_OWNERDRAW, 0, 0, 0, 0, m_hwnd,
                        reinterpret_cast<HMENU>(static_cast<INT_PTR>(id)), m_instance, nullptr);
    if (button != nullptr) {
        SetWindowSubclass(button, &MainWindow::SkinButtonProc, static_cast<UINT_PTR>(id),
                          reinterpret_cast<DWORD_PTR>(this));
    }
    return button;
}

PixelRect MainWindow::SkinButtonPlace(int id) const {
    switch (id) {
        case IDC_START:
            return m_positions.start;
        case IDC_EXIT:
            return m_positions.exit;
        case IDC_LOAD_FILE:
            return m_loadFileRect;
        default:
            return PixelRect{};
    }
}

// A button without a place (a skin without Exit, Load File in package mode) is hidden, and Tab
// passes it by.
void MainWindow::PlaceSkinButtons() {
    for (HWND button : {m_loadButton, m_startButton, m_exitButton}) {
        if (button == nullptr) {
            continue;
        }
        const PixelRect place = SkinButtonPlace(GetDlgCtrlID(button));
        MoveWindow(button, place.left, place.top, place.width, place.height, TRUE);
        ShowWindow(button, place.IsEmpty() ? SW_HIDE : SW_SHOW);
    }
}

// The window under the button is painted first, so that the picture's magenta shows the skin.
void MainWindow::DrawSkinButton(const DRAWITEMSTRUCT& item) {
    const PixelRect place = SkinButtonPlace(static_cast<int>(item.CtlID));
    if (place.IsEmpty()) {
        return;
    }
    RECT client;
    GetClientRect(m_hwnd, &client);
    HDC memory = CreateCompatibleDC(item.hDC);
    HBITMAP buffer = CreateCompatibleBitmap(item.hDC, client.right, client.bottom);
    HGDIOBJ old = SelectObject(memory, buffer);
    Paint(memory);
    PaintButtonFace(memory, static_cast<int>(item.CtlID), (item.itemState & ODS_SELECTED) != 0);
    BitBlt(item.hDC, 0, 0, place.width, place.height, memory, place.left, place.top, SRCCOPY);
    SelectObject(memory, old);
    DeleteObject(buffer);
    DeleteDC(memory);
    if ((item.itemState & ODS_FOCUS) != 0 && (item.itemState & ODS_NOFOCUSRECT) == 0) {
        RECT focus = item.rcItem;
        InflateRect(&focus, -3, -3);
        DrawFocusRect(item.hDC, &focus);
    }
}

// Returns whether ID is one of these buttons.
bool MainWindow::OnButtonCommand(int id) {
    switch (id) {
        case IDC_START:
            if (m_startEnabled) {
                OnStart();
            }
            return true;
        case IDC_EXIT:
            RequestClose();
            return true;
        case IDC_LOAD_FILE:
            OnLoadFile();
            return true;
        default:
            return false;
    }
}

void MainWindow::SetButtonHover(int id, bool hover) {
    bool& lit = id == IDC_START ? m_hoverStart : m_hoverExit;
    if (id != IDC_START && id != IDC_EXIT) {
        return;
    }
    if (lit != hover) {
        lit = hover;
        InvalidateRect(GetDlgItem(m_hwnd, id), nullptr, FALSE);
    }
}

// Start and Exit show their hover pictures while the pointer is over them.
LRESULT CALLBACK MainWindow::SkinButtonProc(HWND button, UINT message, WPARAM wParam, LPARAM lParam,
                                            UINT_PTR id, DWORD_PTR window) {
    auto* self = reinterpret_cast<MainWindow*>(window);
    switch (message) {
        case WM_MOUSEMOVE: {
            TRACKMOUSEEVENT track{sizeof track, TME_LEAVE, button, 0};
            TrackMouseEvent(&track);
            self->SetButtonHover(static_cast<int>(id), true);
            break;
        }
        case WM_MOUSELEAVE:
            self->SetButtonHover(static_cast<int>(id), false);
            break;
        case WM_SETFOCUS:
            // The dialog moves the focus while it handles the Tab key, which is down then.
            self->m_tabbedButton = (GetKeyState(VK_TAB) & 0x8000) != 0 ? button : nullptr;
            break;
        case WM_KILLFOCUS:
            if (self->m_tabbedButton == button) {
                self->m_tabbedButton = nullptr;
            }
            break;
        case WM_ERASEBKGND:
            return TRUE;  // drawn whole in WM_DRAWITEM
        case WM_NCDESTROY:
            RemoveWindowSubclass(button, &MainWindow::SkinButtonProc, id);
            break;
        default:
            break;
    }
    return DefSubclassProc(button, message, wParam, lParam);
}

}  // namespace dorvel
