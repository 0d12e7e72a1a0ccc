#pragma once

#include <optional>
#include <string>
#include <vector>

#include "image/user_prompts.h"

namespace dorvel::cli {

// The command line's answer to the window's dialogs: boxes become lines on stderr (and entries of
// the JSON log), the file dialog returns the file named on the command line, and questions are
// asked on the terminal, answered Yes by --yes, and No when nobody can answer.
class CliPrompts : public UserPrompts {
public:
    CliPrompts(std::optional<std::string> file, bool assumeYes, bool quiet);

    void ShowMessage(const std::string& caption, const std::string& text, PromptIcon icon) override;
    bool AskYesNo(const std::string& caption, const std::string& text, PromptIcon icon) override;
    std::optional<std::string> OpenFile(const std::string& title,
                                        const std::string& filter) override;

    const std::vector<std::string>& Messages() const { return m_messages; }
    const std::optional<std::string>& File() const { return m_file; }

private:
    std::optional<std::string> m_file;
    bool m_assumeYes;
    bool m_quiet;
    std::vector<std::string> m_messages;
};

// A question on the terminal: --yes answers Yes; without a terminal on stdin the answer is No.
bool AskOnTerminal(const std::string& question, bool assumeYes);

}  // namespace dorvel::cli
