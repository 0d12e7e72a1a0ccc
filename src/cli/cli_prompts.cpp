#include "cli/cli_prompts.h"

#include <poll.h>
#include <unistd.h>

#include <cerrno>
#include <cstdio>

#include "cli/stop_signals.h"

namespace dorvel::cli {
namespace {

// One line typed on the terminal, without its line end; nothing once the command is being
// stopped, so that Ctrl-C at a question ends the question too. The line is read byte by byte
// straight from the descriptor: nothing typed after it is taken from the terminal.
std::optional<std::string> ReadTerminalLine() {
    std::string line;
    for (;;) {
        pollfd fds[2] = {{STDIN_FILENO, POLLIN, 0}, {StopNoticeFd(), POLLIN, 0}};
        if (::poll(fds, 2, -1) < 0) {
            if (errno == EINTR) {
                continue;
            }
            return line;
        }
        if (fds[1].revents != 0) {
            return std::nullopt;
        }
        char c = 0;
        const ssize_t got = ::read(STDIN_FILENO, &c, 1);
        if (got < 0 && errno == EINTR) {
            continue;
        }
        if (got <= 0 || c == '\n') {
            return line;
        }
        line.push_back(c);
    }
}

}  // namespace

CliPrompts::CliPrompts(std::optional<std::string> file, bool assumeYes, bool quiet)
    : m_file(std::move(file)), m_assumeYes(assumeYes), m_quiet(quiet) {}

void CliPrompts::ShowMessage(const std::string& caption, const std::string& text, PromptIcon) {
    m_messages.push_back(text);
    if (!m_quiet) {
        std::fprintf(stderr, "%s: %s\n", caption.c_str(), text.c_str());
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
    if (isatty(STDIN_FILENO) == 0) {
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
