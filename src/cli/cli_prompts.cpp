#include "cli/cli_prompts.h"

#include <cstdio>

#include "cli/exit_codes.h"
#include "platform/console.h"

namespace dorvel::cli {

CliPrompts::CliPrompts(std::optional<std::string> file, bool assumeYes, bool quiet)
    : m_file(std::move(file)), m_assumeYes(assumeYes), m_quiet(quiet) {}

void CliPrompts::ShowMessage(const std::string& caption, const std::string& text, PromptIcon icon) {
    m_messages.push_back(text);
    if (m_quiet) {
        return;
    }
    // The window's boxes that end a Start carry assorted captions ("Error", the program's name)
    // and icons; on the command line each is an error line like every other.
    if (icon == PromptIcon::kInformation || icon == PromptIcon::kQuestion) {
        std::fprintf(stderr, "%s: %s\n", caption.c_str(), text.c_str());
    } else {
        PrintError(text);
    }
}

bool CliPrompts::AskYesNo(const std::string& caption, const std::string& text, PromptIcon) {
    m_messages.push_back(text);
    return AskOnTerminal(caption + ": " + text, m_assumeYes);
}

std::optional<std::string> CliPrompts::OpenFile(const std::string&, const std::string&) {
    return m_file;
}

bool AskOnTerminal(const std::string& question, bool assumeYes) {
    if (assumeYes) {
        std::fprintf(stderr, "%s [y/N] y (--yes)\n", question.c_str());
        return true;
    }
    if (!IsTerminal(StandardStream::kInput)) {
        std::fprintf(stderr, "%s [y/N] n (no terminal to ask; --yes answers Yes)\n",
                     question.c_str());
        return false;
    }
    std::fprintf(stderr, "%s [y/N] ", question.c_str());
    std::fflush(stderr);
    // Stopped while asking: the stop line has ended the question's line; No lets the session end.
    const std::optional<std::string> answer = ReadTerminalLine();
    return answer && !answer->empty() && ((*answer)[0] == 'y' || (*answer)[0] == 'Y');
}

}  // namespace dorvel::cli
