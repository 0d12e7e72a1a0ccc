#pragma once

// Runs a program with a pseudo-terminal as its controlling terminal and as all three standard
// streams, as an operator's shell would, and keeps what the terminal showed. A test types into it
// as the operator does: Ctrl-C is the byte 0x03, which the terminal's line discipline turns into
// SIGINT for the foreground process group.

#include <functional>
#include <string>
#include <vector>

namespace dorvel::test {

struct TerminalRun {
    int exitCode = -1;  // -1 when the process did not exit normally
    int signal = 0;     // the signal that ended it, 0 when it exited
    bool timedOut = false;
    std::string shown;  // every byte the terminal received, echo included

    bool Exited() const { return signal == 0 && !timedOut && exitCode >= 0; }
};

// Lets a test type while the program runs: called whenever the terminal has shown more, with
// everything shown so far; `type` writes bytes as if typed on the keyboard.
using TerminalAction = std::function<void(const std::string& shown,
                                          const std::function<void(const std::string&)>& type)>;

// The terminal is 24 lines of `columns` characters.
TerminalRun RunCliOnTerminal(const std::vector<std::string>& args, const TerminalAction& onShown,
                             int timeoutSeconds = 120, int columns = 100);

// The lines the terminal shows at the end, as a screen draws them: a carriage return goes back to
// the line's start, "ESC [ K" clears the rest of the line, "ESC [ n A" moves n lines up, other
// escape sequences are dropped.
std::vector<std::string> ScreenLines(const std::string& shown);

std::string DescribeTerminal(const TerminalRun& run);

}  // namespace dorvel::test
