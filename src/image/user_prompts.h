#pragma once

#include <optional>
#include <string>

namespace dorvel {

enum class PromptIcon { kNone, kError, kWarning, kInformation, kQuestion };

// Caption of the application's own message boxes (those that carry the program's name rather
// than "Error" or the ISPTitle setting).
inline constexpr char kApplicationCaption[] = "dorvel-isp";

// Every modal message box, question and file dialog the core needs. The Qt front end shows real
// dialogs, the command line writes to stderr, tests script the answers and record what was shown.
class UserPrompts {
public:
    virtual ~UserPrompts() = default;
    // A modal box with an OK button.
    virtual void ShowMessage(const std::string& caption, const std::string& text,
                             PromptIcon icon) = 0;
    // A Yes/No question; true for Yes.
    virtual bool AskYesNo(const std::string& caption, const std::string& text, PromptIcon icon) = 0;
    // A file-open dialog; filter in Qt's form, e.g. "Firmware (*.hex *.bin)". Empty when cancelled.
    virtual std::optional<std::string> OpenFile(const std::string& title,
                                                const std::string& filter) = 0;
};

}  // namespace dorvel
