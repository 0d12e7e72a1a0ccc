/*
 * Runs the command on a pseudo-terminal and replays what it printed as screen lines.
 * RunCliOnTerminal starts the program under forkpty with fixed terminal settings and a 24-row
 * window. It then reads the controller side until the read fails or a deadline passes, handing the
 * test everything shown so far, plus a way to type, after each read. Finally it reaps the child
 * and records its exit code or signal. ScreenLines redraws the collected bytes as a screen would,
 * and DescribeTerminal joins the run's status with those lines for failure messages.
 */
#include "cli_terminal.h"

#include <poll.h>
#include <pty.h>
#include <signal.h>
#include <sys/wait.h>
#include <termios.h>
#include <unistd.h>

#include <cerrno>
#include <chrono>

#include "cli_process.h"

namespace dorvel::test {

TerminalRun RunCliOnTerminal(const std::vector<std::string>& args, const TerminalAction& onShown,
                             int timeoutSeconds, int columns) {
    TerminalRun run;
    std::vector<std::string> argvText{CliPath()};
    argvText.insert(argvText.end(), args.begin(), args.end());
    std::vector<char*> argv;
    // The char pointers point into argvText, which is not changed afterwards, so they stay valid
    // through execv; the trailing nullptr ends the list.
    for (std::string& arg : argvText) {
        argv.push_back(arg.data());
    }
    argv.push_back(nullptr);
    // The settings of a fresh terminal, stated rather than inherited from whatever runs the
    // tests: Ctrl-C raises SIGINT, typed bytes are echoed.
    termios settings{};
    settings.c_iflag = ICRNL | IXON;
    settings.c_oflag = OPOST | ONLCR;
    settings.c_cflag = CS8 | CREAD;
    // ISIG with canonical input lets the byte 0x03 typed by a test reach the program as SIGINT.
    settings.c_lflag = ISIG | ICANON | ECHO | ECHOE | ECHOK | ECHOCTL | IEXTEN;
    settings.c_cc[VINTR] = 0x03;
    settings.c_cc[VQUIT] = 0x1c;
    settings.c_cc[VERASE] = 0x7f;
    settings.c_cc[VKILL] = 0x15;
    settings.c_cc[VEOF] = 0x04;
    settings.c_cc[VMIN] = 1;
    cfsetispeed(&settings, B38400);
    cfsetospeed(&settings, B38400);
    winsize size{24, static_cast<unsigned short>(columns), 0, 0};

    int controller = -1;
    // The child gets the pseudo-terminal as its controlling terminal and as stdin, stdout and
    // stderr; the parent keeps the controller side.
    const pid_t pid = ::forkpty(&controller, nullptr, &settings, &size);
    if (pid < 0) {
        run.shown = "forkpty failed";
        return run;
    }
    // In the child: if execv returns, exit code 127 tells the parent the program never started.
    if (pid == 0) {
        ::execv(argv[0], argv.data());
        ::_exit(127);
    }
    const auto type = [controller](const std::string& bytes) {
        // Write errors are ignored, since the program may already be gone.
        if (::write(controller, bytes.data(), bytes.size()) < 0) {
            return;
        }
    };
    const auto deadline = std::chrono::steady_clock::now() + std::chrono::seconds(timeoutSeconds);
    for (;;) {
        const auto left = std::chrono::duration_cast<std::chrono::milliseconds>(
            deadline - std::chrono::steady_clock::now());
        // At the deadline the child is killed, so the waitpid below reports SIGKILL and Exited()
        // is false.
        if (left.count() <= 0) {
            run.timedOut = true;
            ::kill(pid, SIGKILL);
            break;
        }
        pollfd fd{controller, POLLIN, 0};
        // A failed poll is retried with the time left recomputed.
        if (::poll(&fd, 1, static_cast<int>(left.count())) < 0) {
            continue;
        }
        char buffer[4096];
        const ssize_t got = ::read(controller, buffer, sizeof buffer);
        if (got <= 0) {
            break;  // EIO once the program and its terminal are gone
        }
        run.shown.append(buffer, static_cast<size_t>(got));
        if (onShown) {
            onShown(run.shown, type);
        }
    }
    int status = 0;
    // Retried on EINTR so a signal to the test process does not lose the child's status.
    while (::waitpid(pid, &status, 0) < 0 && errno == EINTR) {
    }
    ::close(controller);
    if (WIFEXITED(status)) {
        run.exitCode = WEXITSTATUS(status);
    } else if (WIFSIGNALED(status)) {
        run.signal = WTERMSIG(status);
    }
    return run;
}

std::vector<std::string> ScreenLines(const std::string& shown) {
    std::vector<std::string> lines(1);
    size_t row = 0;
    size_t column = 0;
    for (size_t i = 0; i < shown.size(); ++i) {
        const char c = shown[i];
        std::string& line = lines[row];
        if (c == '\r') {
            column = 0;
        } else if (c == '\n') {
            // A newline adds a row only past the last one, so after a cursor-up it rewrites
            // existing rows.
            if (++row == lines.size()) {
                lines.emplace_back();
            }
            column = 0;
        } else if (c == '\033' && i + 1 < shown.size() && shown[i + 1] == '[') {
            size_t end = i + 2;
            // Parameter bytes run up to a final byte in '@'..'~'; for "ESC [ 2 A" the count is
            // "2".
            while (end < shown.size() && !(shown[end] >= '@' && shown[end] <= '~')) {
                ++end;
            }
            if (end < shown.size() && shown[end] == 'K') {
                line.resize(std::min(line.size(), column));
            } else if (end < shown.size() && shown[end] == 'A') {
                const std::string count = shown.substr(i + 2, end - i - 2);
                const size_t up = count.empty() ? 1 : std::stoul(count);
                // Clamped at the top row: from row 1, moving up 3 lands on row 0.
                row -= std::min(up, row);
            }
            // Any other sequence is skipped whole; an unterminated one ends the scan.
            i = end;
        } else {
            if (column < line.size()) {
                line[column] = c;
            } else {
                // Writing past the line's end pads with spaces: column 5 on "ab" gives "ab   c".
                line.resize(column, ' ');
                line.push_back(c);
            }
            ++column;
        }
    }
    return lines;
}

std::string DescribeTerminal(const TerminalRun& run) {
    std::string text = "exit " + std::to_string(run.exitCode);
    if (run.signal != 0) {
        text += ", killed by signal " + std::to_string(run.signal);
    }
    if (run.timedOut) {
        text += ", timed out";
    }
    text += "\n--- screen:\n";
    for (const std::string& line : ScreenLines(run.shown)) {
        text += line + "\n";
    }
    return text;
}

}  // namespace dorvel::test
