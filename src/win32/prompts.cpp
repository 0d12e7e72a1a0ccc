// The window's modal boxes and its file dialog.
#include "win32/prompts.h"

#include <commdlg.h>

#include <vector>

namespace dorvel {

// Measures first (a null buffer makes the call return the UTF-16 length it needs), then converts
// into a string of exactly that size, so no terminator has to be trimmed. Empty input returns
// early because the call treats a zero length as an error.
std::wstring Wide(const std::string& utf8) {
    if (utf8.empty()) {
        return {};
    }
    const int length =
        MultiByteToWideChar(CP_UTF8, 0, utf8.data(), static_cast<int>(utf8.size()), nullptr, 0);
    std::wstring wide(static_cast<size_t>(length), L'\0');
    MultiByteToWideChar(CP_UTF8, 0, utf8.data(), static_cast<int>(utf8.size()), wide.data(),
                        length);
    return wide;
}

// The same two passes in the other direction; the byte count can exceed the character count, since
// UTF-8 spends up to four bytes on a character.
std::string Narrow(const std::wstring& wide) {
    if (wide.empty()) {
        return {};
    }
    const int length = WideCharToMultiByte(CP_UTF8, 0, wide.data(), static_cast<int>(wide.size()),
                                           nullptr, 0, nullptr, nullptr);
    std::string utf8(static_cast<size_t>(length), '\0');
    WideCharToMultiByte(CP_UTF8, 0, wide.data(), static_cast<int>(wide.size()), utf8.data(), length,
                        nullptr, nullptr);
    return utf8;
}

namespace {

// kNone, and any value outside the four cases, gives 0, which is a box with no icon.
UINT IconFlag(PromptIcon icon) {
    switch (icon) {
        case PromptIcon::kError:
            return MB_ICONERROR;
        case PromptIcon::kWarning:
            return MB_ICONWARNING;
        case PromptIcon::kInformation:
            return MB_ICONINFORMATION;
        case PromptIcon::kQuestion:
            return MB_ICONQUESTION;
        case PromptIcon::kNone:
            break;
    }
    return 0;
}

}  // namespace

// Every box goes through here, owned by m_owner and brought to the foreground; the result is the
// pressed button's ID.
int Win32Prompts::Box(const std::string& caption, const std::string& text, UINT type) {
    return MessageBoxW(m_owner, Wide(text).c_str(), Wide(caption).c_str(), type | MB_SETFOREGROUND);
}

void Win32Prompts::ShowMessage(const std::string& caption, const std::string& text,
                               PromptIcon icon) {
    Box(caption, text, MB_OK | IconFlag(icon));
}

bool Win32Prompts::AskYesNo(const std::string& caption, const std::string& text, PromptIcon icon) {
    return Box(caption, text, MB_YESNO | IconFlag(icon)) == IDYES;
}

bool Win32Prompts::AskOkCancel(const std::string& caption, const std::string& text,
                               PromptIcon icon) {
    return Box(caption, text, MB_OKCANCEL | IconFlag(icon)) == IDOK;
}

bool Win32Prompts::AskYesNoDefaultNo(const std::string& caption, const std::string& text,
                                     PromptIcon icon) {
    // The flag covers the span in which MessageBoxW runs its own message loop, so DismissQuestion,
    // reached from a message handled inside that loop, knows there is a box to close.
    m_questionOpen = true;
    const bool yes = Box(caption, text, MB_YESNO | MB_DEFBUTTON2 | IconFlag(icon)) == IDYES;
    m_questionOpen = false;
    return yes;
}

void Win32Prompts::DismissQuestion() {
    if (!m_questionOpen || m_owner == nullptr) {
        return;
    }
    // The box is the owner's enabled popup while it is open.
    HWND box = GetWindow(m_owner, GW_ENABLEDPOPUP);
    if (box != nullptr) {
        // The box takes this as its No button, so MessageBoxW returns IDNO and AskYesNoDefaultNo
        // returns false.
        PostMessageW(box, WM_COMMAND, IDNO, 0);
    }
}

std::wstring FileDialogFilter(const std::string& filter) {
    std::wstring result;
    size_t start = 0;
    // After the last entry end equals the size, so start becomes size + 2 and the loop stops; an
    // empty entry, as after a trailing ";;", adds nothing.
    while (start <= filter.size()) {
        size_t end = filter.find(";;", start);
        if (end == std::string::npos) {
            end = filter.size();
        }
        const std::string entry = filter.substr(start, end - start);
        if (!entry.empty()) {
            std::string patterns = "*.*";
            const size_t open = entry.rfind('(');
            const size_t close = entry.rfind(')');
            if (open != std::string::npos && close != std::string::npos && close > open) {
                patterns = entry.substr(open + 1, close - open - 1);
                for (char& c : patterns) {
                    if (c == ' ') {
                        c = ';';
                    }
                }
            }
            result += Wide(entry);
            result.push_back(L'\0');
            result += Wide(patterns);
            result.push_back(L'\0');
        }
        start = end + 2;
    }
    result.push_back(L'\0');
    return result;
}

std::optional<std::string> Win32Prompts::OpenFile(const std::string& title,
                                                  const std::string& filter) {
    // 32768 wide characters is the longest extended-length path the system allows, so a chosen
    // path is not cut short.
    std::vector<wchar_t> path(32768, L'\0');
    const std::wstring wideTitle = Wide(title);
    const std::wstring wideFilter = FileDialogFilter(filter);
    OPENFILENAMEW dialog{};
    dialog.lStructSize = sizeof dialog;
    dialog.hwndOwner = m_owner;
    dialog.lpstrFilter = wideFilter.c_str();
    dialog.lpstrFile = path.data();
    dialog.nMaxFile = static_cast<DWORD>(path.size());
    dialog.lpstrTitle = wideTitle.c_str();
    dialog.Flags = OFN_FILEMUSTEXIST | OFN_PATHMUSTEXIST | OFN_HIDEREADONLY | OFN_EXPLORER;
    // False on Cancel as well as on failure; both give nullopt.
    if (!GetOpenFileNameW(&dialog)) {
        return std::nullopt;
    }
    return Narrow(path.data());
}

}  // namespace dorvel
