#pragma once

#include <windows.h>

#include <optional>
#include <string>

#include "image/user_prompts.h"

namespace dorvel {

// UTF-8 inside the program, UTF-16 at the system's calls.
std::wstring Wide(const std::string& utf8);
std::string Narrow(const std::wstring& wide);

// The window's message boxes and file dialog, owned by the window.
class Win32Prompts : public UserPrompts {
public:
    void SetOwner(HWND owner) { m_owner = owner; }
    void ShowMessage(const std::string& caption, const std::string& text, PromptIcon icon) override;
    bool AskYesNo(const std::string& caption, const std::string& text, PromptIcon icon) override;
    std::optional<std::string> OpenFile(const std::string& title,
                                        const std::string& filter) override;
    // OK and Cancel (the AC power warning); true for OK.
    bool AskOkCancel(const std::string& caption, const std::string& text, PromptIcon icon);
    // A Yes/No question whose Enter answers No: stopping a session or changing the oscillator
    // option must never happen by reflex.
    bool AskYesNoDefaultNo(const std::string& caption, const std::string& text, PromptIcon icon);
    // Closes the open default-No question, answering No, when what it asked about has ended.
    void DismissQuestion();

private:
    int Box(const std::string& caption, const std::string& text, UINT type);

    HWND m_owner = nullptr;
    bool m_questionOpen = false;
};

// "Firmware (*.hex *.bin)|All (*.*)" in Qt's form to the pairs of GetOpenFileNameW, each ended by
// a NUL and the whole by another.
std::wstring FileDialogFilter(const std::string& filter);

}  // namespace dorvel
