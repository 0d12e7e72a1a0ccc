// The chip list of file mode and the device list of a Start that finds several units.
#include <windows.h>

#include <commctrl.h>
#include <windowsx.h>

#include "hid/hid_link.h"
#include "isp/chip_table.h"
#include "win32/prompts.h"
#include "win32/resource_ids.h"
#include "win32/station.h"

namespace dorvel {
namespace {

// Carries the chip name out of the dialog; ChipProc writes it only when OK is accepted with a row
// selected.
struct ChipPick {
    std::string name;
};

// The pointer read from GWLP_USERDATA is still null for messages before WM_INITDIALOG stores
// lParam, and none of those messages reach code that uses it. Row i of the list is read back as
// g_chipNames[i], so the rows must stay in the table's order.
INT_PTR CALLBACK ChipProc(HWND hwnd, UINT message, WPARAM wParam, LPARAM lParam) {
    auto* pick = reinterpret_cast<ChipPick*>(GetWindowLongPtrW(hwnd, GWLP_USERDATA));
    switch (message) {
        case WM_INITDIALOG: {
            SetWindowLongPtrW(hwnd, GWLP_USERDATA, lParam);
            HWND list = GetDlgItem(hwnd, IDC_LIST);
            for (const ChipNameEntry& chip : g_chipNames) {
                SendMessageW(list, LB_ADDSTRING, 0,
                             reinterpret_cast<LPARAM>(Wide(chip.name).c_str()));
            }
            // Gives the column width in pixels, which applies when the list box lays its rows out
            // in several columns.
            SendMessageW(list, LB_SETCOLUMNWIDTH, 90, 0);
            return TRUE;
        }
        case WM_COMMAND: {
            HWND list = GetDlgItem(hwnd, IDC_LIST);
            // The selection is read before the command is sorted out, because both the list branch
            // and the OK branch need it.
            const int selected = static_cast<int>(SendMessageW(list, LB_GETCURSEL, 0, 0));
            if (LOWORD(wParam) == IDC_LIST &&
                (HIWORD(wParam) == LBN_SELCHANGE || HIWORD(wParam) == LBN_DBLCLK)) {
                // Picking a chip, by pointer or keyboard, is what enables OK; a double click is OK.
                EnableWindow(GetDlgItem(hwnd, IDOK), selected != LB_ERR);
                if (HIWORD(wParam) == LBN_DBLCLK && selected != LB_ERR) {
                    // The OK is posted rather than handled here, so it reaches the IDOK branch
                    // below after this notification has returned.
                    PostMessageW(hwnd, WM_COMMAND, IDOK, 0);
                }
                return TRUE;
            }
            // OK with nothing selected falls through, and the dialog stays open.
            if (LOWORD(wParam) == IDOK && selected != LB_ERR) {
                pick->name = g_chipNames[selected].name;
                EndDialog(hwnd, IDOK);
                return TRUE;
            }
            if (LOWORD(wParam) == IDCANCEL) {
                EndDialog(hwnd, IDCANCEL);
                return TRUE;
            }
            break;
        }
        default:
            break;
    }
    return FALSE;
}

// The link is what the dialog lists; mask is its answer and is written only on OK.
struct UnitChoice {
    const HidLink* link;
    uint32_t mask = 0;
    bool selectAllNext = true;  // the next Select All ticks every row; the one after clears them
};

void TickEveryRow(HWND list, bool ticked) {
    const int count = ListView_GetItemCount(list);
    for (int i = 0; i < count; ++i) {
        ListView_SetCheckState(list, i, ticked ? TRUE : FALSE);
    }
}

// Builds a single column as wide as the list's client area. Row i is the link's device i, so bit i
// of TickedRows means DeviceInstance(i).
void FillUnits(HWND list, const HidLink& link) {
    ListView_SetExtendedListViewStyle(list, LVS_EX_CHECKBOXES | LVS_EX_FULLROWSELECT);
    RECT client{};
    GetClientRect(list, &client);
    std::wstring header = L"Device Name";
    LVCOLUMNW column{};
    column.mask = LVCF_TEXT | LVCF_WIDTH;
    column.pszText = header.data();
    column.cx = client.right - client.left;
    ListView_InsertColumn(list, 0, &column);
    const int count = link.DeviceCount();
    for (int i = 0; i < count; ++i) {
        char instance[kHidTextSize] = {};
        link.DeviceInstance(instance, i);
        std::wstring text = Wide(instance);
        LVITEMW item{};
        item.mask = LVIF_TEXT;
        item.iItem = i;
        item.pszText = text.data();
        ListView_InsertItem(list, &item);
    }
}

// The ticked rows as a mask: bit i for row i.
uint32_t TickedRows(HWND list) {
    const int count = ListView_GetItemCount(list);
    uint32_t mask = 0;
    // Only rows 0 to 31 fit in the mask, and any later row is never reported. For example, with
    // rows 0 and 2 ticked the mask is 0b101, which is 5.
    for (int i = 0; i < count && i < 32; ++i) {
        if (ListView_GetCheckState(list, i)) {
            mask |= 1u << i;
        }
    }
    return mask;
}

INT_PTR CALLBACK UnitsProc(HWND hwnd, UINT message, WPARAM wParam, LPARAM lParam) {
    auto* choice = reinterpret_cast<UnitChoice*>(GetWindowLongPtrW(hwnd, GWLP_USERDATA));
    switch (message) {
        case WM_INITDIALOG: {
            SetWindowLongPtrW(hwnd, GWLP_USERDATA, lParam);
            // This case sets choice itself because the value read above was still null before the
            // pointer was stored.
            choice = reinterpret_cast<UnitChoice*>(lParam);
            HWND list = GetDlgItem(hwnd, IDC_LIST);
            FillUnits(list, *choice->link);
            // Every unit is chosen until the operator unticks it.
            TickEveryRow(list, choice->selectAllNext);
            // After this flip the first press of Select All clears the rows that were just ticked,
            // and the press after that ticks them again.
            choice->selectAllNext = !choice->selectAllNext;
            return TRUE;
        }
        case WM_COMMAND:
            if (LOWORD(wParam) == IDC_SELECT_ALL) {
                TickEveryRow(GetDlgItem(hwnd, IDC_LIST), choice->selectAllNext);
                choice->selectAllNext = !choice->selectAllNext;
                return TRUE;
            }
            if (LOWORD(wParam) == IDOK) {
                // Cancel never writes the mask, so it stays 0.
                choice->mask = TickedRows(GetDlgItem(hwnd, IDC_LIST));
                EndDialog(hwnd, IDOK);
                return TRUE;
            }
            if (LOWORD(wParam) == IDCANCEL) {
                EndDialog(hwnd, IDCANCEL);
                return TRUE;
            }
            break;
        default:
            break;
    }
    return FALSE;
}

}  // namespace

// Returns nullopt when the dialog ends any way other than OK, including when the dialog cannot be
// created.
std::optional<std::string> PickChip(HINSTANCE instance, HWND owner) {
    ChipPick pick;
    if (DialogBoxParamW(instance, MAKEINTRESOURCEW(IDD_CHIPS), owner, &ChipProc,
                        reinterpret_cast<LPARAM>(&pick)) != IDOK) {
        return std::nullopt;
    }
    return pick.name;
}

// An OK with no row ticked also gives nullopt, so a caller only ever receives a non-zero mask.
std::optional<uint32_t> ChooseUnits(HINSTANCE instance, HWND owner, const HidLink& link) {
    UnitChoice choice{&link};
    if (DialogBoxParamW(instance, MAKEINTRESOURCEW(IDD_DEVICES), owner, &UnitsProc,
                        reinterpret_cast<LPARAM>(&choice)) != IDOK ||
        choice.mask == 0) {
        return std::nullopt;
    }
    return choice.mask;
}

}  // namespace dorvel
