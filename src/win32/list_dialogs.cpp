// The chip list of file mode and the device list of a Start that finds several units.
#include <windows.h>

#include <windowsx.h>

#include "hid/hid_link.h"
#include "isp/chip_table.h"
#include "win32/prompts.h"
#include "win32/resource_ids.h"
#include "win32/station.h"

namespace dorvel {
namespace {

struct ChipPick {
    std::string name;
};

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
            SendMessageW(list, LB_SETCOLUMNWIDTH, 90, 0);
            return TRUE;
        }
        case WM_COMMAND: {
            HWND list = GetDlgItem(hwnd, IDC_LIST);
            const int selected = static_cast<int>(SendMessageW(list, LB_GETCURSEL, 0, 0));
            if (LOWORD(wParam) == IDC_LIST &&
                (HIWORD(wParam) == LBN_SELCHANGE || HIWORD(wParam) == LBN_DBLCLK)) {
                // Picking a chip, by pointer or keyboard, is what enables OK; a double click is OK.
                EnableWindow(GetDlgItem(hwnd, IDOK), selected != LB_ERR);
                if (HIWORD(wParam) == LBN_DBLCLK && selected != LB_ERR) {
                    PostMessageW(hwnd, WM_COMMAND, IDOK, 0);
                }
                return TRUE;
            }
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

struct UnitChoice {
    const HidLink* link;
    uint32_t mask = 0;
};

INT_PTR CALLBACK UnitsProc(HWND hwnd, UINT message, WPARAM wParam, LPARAM lParam) {
    auto* choice = reinterpret_cast<UnitChoice*>(GetWindowLongPtrW(hwnd, GWLP_USERDATA));
    switch (message) {
        case WM_INITDIALOG: {
            SetWindowLongPtrW(hwnd, GWLP_USERDATA, lParam);
            choice = reinterpret_cast<UnitChoice*>(lParam);
            HWND list = GetDlgItem(hwnd, IDC_LIST);
            const int count = choice->link->DeviceCount();
            for (int i = 0; i < count; ++i) {
                char instance[kHidTextSize] = {};
                choice->link->DeviceInstance(instance, i);
                SendMessageW(list, LB_ADDSTRING, 0,
                             reinterpret_cast<LPARAM>(Wide(instance).c_str()));
            }
            // Every unit is chosen until the operator says otherwise.
            SendMessageW(list, LB_SELITEMRANGEEX, 0, count - 1);
            SetDlgItemTextW(hwnd, IDC_LIST_TITLE,
                            Wide(std::to_string(count) + " devices are attached: choose those to "
                                                         "program.")
                                .c_str());
            return TRUE;
        }
        case WM_COMMAND:
            if (LOWORD(wParam) == IDOK) {
                HWND list = GetDlgItem(hwnd, IDC_LIST);
                const int count = static_cast<int>(SendMessageW(list, LB_GETCOUNT, 0, 0));
                choice->mask = 0;
                for (int i = 0; i < count && i < 32; ++i) {
                    if (SendMessageW(list, LB_GETSEL, static_cast<WPARAM>(i), 0) > 0) {
                        choice->mask |= 1u << i;
                    }
                }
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

std::optional<std::string> PickChip(HINSTANCE instance, HWND owner) {
    ChipPick pick;
    if (DialogBoxParamW(instance, MAKEINTRESOURCEW(IDD_CHIPS), owner, &ChipProc,
                        reinterpret_cast<LPARAM>(&pick)) != IDOK) {
        return std::nullopt;
    }
    return pick.name;
}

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
