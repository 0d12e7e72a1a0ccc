// The rolling code's dialog: the template holds the fixed lines, the group boxes are made for
// the definition read (their number and width depend on the chip and the INI).
#include "win32/rolling_dialog.h"

#include <commctrl.h>

#include <algorithm>
#include <cwctype>
#include <vector>

#include "isp/window_texts.h"
#include "rolling/rolling_code_form.h"
#include "win32/prompts.h"
#include "win32/resource_ids.h"

namespace dorvel {
namespace {

using namespace window_texts;

// Dialog units: the groups' columns start right of the row labels, a row of groups is an address
// line over a value box over a step box.
constexpr int kGroupsPerRow = 8;
constexpr int kGroupsLeft = 62, kGroupsTop = 26, kRowPitch = 54, kColumnGap = 4;
// Within a row the address label sits at 0, the value box at 10 and the step box at 28, each box
// 12 tall, so a row's boxes end at 40 and leave 14 units before the next row.
constexpr int kLabelHeight = 8, kBoxHeight = 12, kValueOffset = 10, kStepOffset = 28;
constexpr int kMargin = 7;

// The state of one open dialog, living on EditRollingCode's stack for the whole modal call; values
// and steps hold the group boxes in group order, which is the order Joined reads them back.
struct RollingDialog {
    int familyType;
    std::string iniPath;
    UserPrompts& prompts;
    RollingForm form;
    std::vector<HWND> values, steps;
};

// Five dialog units per digit plus 8 for edge and margins: 4 digits give 28, 2 digits give 18.
int ColumnWidth(int digits) {
    return digits * 5 + 8;
}

RECT DialogUnits(HWND dialog, int left, int top, int width, int height) {
    RECT rect{left, top, left + width, top + height};
    MapDialogRect(dialog, &rect);
    return rect;
}

// A group box takes hexadecimal digits only; letters are shown in capitals (ES_UPPERCASE).
LRESULT CALLBACK HexBoxProc(HWND box, UINT message, WPARAM wParam, LPARAM lParam, UINT_PTR id,
                            DWORD_PTR) {
    // Only printable characters are filtered; those below 0x20, such as Backspace and Ctrl
    // shortcuts, pass on, and a rejected key beeps instead of reaching the box.
    if (message == WM_CHAR && wParam >= 0x20 && !std::iswxdigit(static_cast<wint_t>(wParam))) {
        MessageBeep(MB_OK);
        return 0;
    }
    // WM_NCDESTROY is the last message the box receives, so the subclass is removed before the
    // window goes.
    if (message == WM_NCDESTROY) {
        RemoveWindowSubclass(box, &HexBoxProc, id);
    }
    return DefSubclassProc(box, message, wParam, lParam);
}

HWND MakeChild(HWND dialog, DWORD exStyle, const wchar_t* type, const std::string& text,
               DWORD style, int id, const RECT& place) {
    HWND child = CreateWindowExW(
        exStyle, type, Wide(text).c_str(), WS_CHILD | WS_VISIBLE | style, place.left, place.top,
        place.right - place.left, place.bottom - place.top, dialog,
        reinterpret_cast<HMENU>(static_cast<INT_PTR>(id)), nullptr, nullptr);
    // Controls made at run time get the system font unless handed the dialog's, so this keeps them
    // matching the template's lines.
    SendMessageW(child, WM_SETFONT, SendMessageW(dialog, WM_GETFONT, 0, 0), FALSE);
    return child;
}

HWND MakeGroupBox(HWND dialog, const std::string& text, int id, const RECT& place, int digits) {
    HWND box = MakeChild(dialog, WS_EX_CLIENTEDGE, L"EDIT", text,
                         WS_TABSTOP | ES_UPPERCASE | ES_AUTOHSCROLL, id, place);
    // The box accepts at most one group's digits.
    SendMessageW(box, EM_SETLIMITTEXT, static_cast<WPARAM>(digits), 0);
    SetWindowSubclass(box, &HexBoxProc, 0, 0);
    return box;
}

// The template's own size at least; more groups than one row holds make it taller, longer
// groups wider. OK and Cancel stay at its foot.
void FitDialog(HWND dialog, int rows, int columnWidth) {
    // Example: 4 digits give max(308, 62 + 8 * 32 + 7) = 325 units; 2 digits give 245, so the
    // template's 308 stays.
    const int width =
        std::max(308, kGroupsLeft + kGroupsPerRow * (columnWidth + kColumnGap) + kMargin);
    // One row gives 26 + 54 + 30 = 110, so 112 holds; two rows give 164.
    const int height = std::max(112, kGroupsTop + rows * kRowPitch + 30);
    RECT client = DialogUnits(dialog, 0, 0, width, height);
    RECT frame = client;
    AdjustWindowRectEx(&frame, static_cast<DWORD>(GetWindowLongW(dialog, GWL_STYLE)), FALSE,
                       static_cast<DWORD>(GetWindowLongW(dialog, GWL_EXSTYLE)));
    SetWindowPos(dialog, nullptr, 0, 0, frame.right - frame.left, frame.bottom - frame.top,
                 SWP_NOMOVE | SWP_NOZORDER);
    // OK and Cancel sit 21 units above the foot on either side of the middle: at width 308, OK
    // starts at 90 and Cancel at 168, each 50 wide.
    const int buttonTop = height - 21;
    for (const auto& [id, left] :
         {std::pair{IDOK, width / 2 - 64}, std::pair{IDCANCEL, width / 2 + 14}}) {
        const RECT place = DialogUnits(dialog, left, buttonTop, 50, 14);
        MoveWindow(GetDlgItem(dialog, id), place.left, place.top, place.right - place.left,
                   place.bottom - place.top, FALSE);
    }
}

void ShowForm(HWND dialog, RollingDialog& state) {
    const RollingForm& form = state.form;
    SetWindowTextW(dialog, Wide(kRollingCodeTitle).c_str());
    SetDlgItemTextW(dialog, IDC_ROLL_ADDRESS_LABEL, Wide(kStartAddressLabel).c_str());
    SetDlgItemTextW(dialog, IDC_ROLL_VALUE_LABEL, Wide(kRollingValueLabel).c_str());
    SetDlgItemTextW(dialog, IDC_ROLL_STEP_LABEL, Wide(kStepValueLabel).c_str());
    SetDlgItemTextW(dialog, IDC_ROLL_LENGTH_LABEL,
                    Wide(form.bytes ? kByteLengthLabel : kWordLengthLabel).c_str());
    SetDlgItemTextW(dialog, IDC_ROLL_ADDRESS, Wide(form.addressText).c_str());
    SetDlgItemTextW(dialog, IDC_ROLL_LENGTH, std::to_wstring(form.length).c_str());
    const int width = ColumnWidth(form.groupDigits);
    const int count = static_cast<int>(form.groups.size());
    for (int g = 0; g < count; ++g) {
        const RollingFormGroup& group = form.groups[static_cast<size_t>(g)];
        // Group 9 falls in column 1 of row 1, so its top is 26 + 54 = 80.
        const int left = kGroupsLeft + (g % kGroupsPerRow) * (width + kColumnGap);
        const int top = kGroupsTop + (g / kGroupsPerRow) * kRowPitch;
        // Boxes beyond the template's eight have no ID of their own.
        const bool named = g < kGroupsPerRow;
        // The first eight groups take IDs counting up from each kind's first ID (value boxes 1038
        // to 1045); later groups share -1 and are reached only through state.values and
        // state.steps.
        MakeChild(dialog, 0, L"STATIC", group.addressLabel, SS_CENTER,
                  named ? IDC_ROLL_FIRST_ADDRESS + g : -1,
                  DialogUnits(dialog, left, top, width, kLabelHeight));
        state.values.push_back(MakeGroupBox(
            dialog, group.value, named ? IDC_ROLL_FIRST_VALUE + g : -1,
            DialogUnits(dialog, left, top + kValueOffset, width, kBoxHeight), form.groupDigits));
        state.steps.push_back(MakeGroupBox(
            dialog, group.step, named ? IDC_ROLL_FIRST_STEP + g : -1,
            DialogUnits(dialog, left, top + kStepOffset, width, kBoxHeight), form.groupDigits));
    }
    // Rows round up: 9 groups give 2 rows, and no groups still give 1, keeping the template's
    // size.
    FitDialog(dialog, std::max(1, (count + kGroupsPerRow - 1) / kGroupsPerRow), width);
}

std::string Joined(const std::vector<HWND>& boxes, int digits) {
    std::vector<std::string> groups;
    for (HWND box : boxes) {
        // GetWindowTextW copies at most 31 characters and the NUL into this buffer.
        wchar_t text[32] = {};
        GetWindowTextW(box, text, static_cast<int>(std::size(text)));
        groups.push_back(Narrow(text));
    }
    return JoinRollingGroups(groups, digits);
}

bool WriteBack(HWND dialog, RollingDialog& state) {
    const int digits = state.form.groupDigits;
    const ConfigResult written =
        WriteRollingForm(state.iniPath, Joined(state.values, digits), Joined(state.steps, digits));
    // On a failed write the message is shown and the dialog stays open, so the operator can
    // correct the groups or cancel.
    if (!written) {
        state.prompts.ShowMessage(kApplicationCaption, written.message(), PromptIcon::kError);
        return false;
    }
    EndDialog(dialog, IDOK);
    return true;
}

INT_PTR CALLBACK RollingProc(HWND dialog, UINT message, WPARAM wParam, LPARAM lParam) {
    // Null until WM_INITDIALOG stores the pointer passed through DialogBoxParamW.
    auto* state = reinterpret_cast<RollingDialog*>(GetWindowLongPtrW(dialog, GWLP_USERDATA));
    switch (message) {
        case WM_INITDIALOG:
            SetWindowLongPtrW(dialog, GWLP_USERDATA, lParam);
            state = reinterpret_cast<RollingDialog*>(lParam);
            // The form is read before ShowForm lays out the groups, since their count and width
            // come from it.
            state->form = ReadRollingForm(state->iniPath, state->familyType);
            ShowForm(dialog, *state);
            return TRUE;
        case WM_COMMAND:
            if (LOWORD(wParam) == IDOK) {
                // WriteBack ends the dialog itself, and only when the write succeeds.
                WriteBack(dialog, *state);
                return TRUE;
            }
            if (LOWORD(wParam) == IDCANCEL) {
                // IDCANCEL also arrives from Escape and from the close box, so each of them leaves
                // the INI untouched.
                EndDialog(dialog, IDCANCEL);
                return TRUE;
            }
            return FALSE;
        default:
            return FALSE;
    }
}

}  // namespace

// True only when OK wrote the INI; Cancel, Escape and a dialog that fails to open (DialogBoxParamW
// returns -1) give false.
bool EditRollingCode(HINSTANCE instance, HWND owner, int familyType, const std::string& iniPath,
                     UserPrompts& prompts) {
    RollingDialog state{familyType, iniPath, prompts, {}, {}, {}};
    return DialogBoxParamW(instance, MAKEINTRESOURCEW(IDD_ROLLING), owner, &RollingProc,
                           reinterpret_cast<LPARAM>(&state)) == IDOK;
}

}  // namespace dorvel
