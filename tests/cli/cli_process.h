#pragma once

// Runs a program as a child process and keeps what it printed and how it ended, so that tests
// can hold the built dorvel-isp-cli to its command-line contract.

#include <functional>
#include <string>
#include <utility>
#include <vector>

namespace dorvel::test {

struct ProcessRun {
    int exitCode = -1;  // -1 when the process did not exit normally
    int signal = 0;     // the signal that ended it, 0 when it exited
    bool timedOut = false;
    int pid = 0;  // of the child while it runs, for a test that signals it
    std::string out;
    std::string err;

    bool Exited() const { return signal == 0 && !timedOut && exitCode >= 0; }
};

struct ProcessOptions {
    // Standard input: /dev/null, unless terminalInput is set, in which case stdin is a fresh
    // pseudo-terminal and these bytes are typed into it.
    bool terminal = false;
    std::string terminalInput;
    std::string workDir;  // empty: the test's own
    int timeoutSeconds = 180;
    // Called whenever the program has printed more, with what it printed so far: lets a test act
    // at a given point of a run.
    std::function<void(const ProcessRun& soFar)> onOutput;
};

// Standard input a terminal on which `typed` has been typed.
inline ProcessOptions TerminalTyping(std::string typed) {
    ProcessOptions options;
    options.terminal = true;
    options.terminalInput = std::move(typed);
    return options;
}

ProcessRun RunProcess(const std::string& program, const std::vector<std::string>& args,
                      const ProcessOptions& options = {});

// The dorvel-isp-cli under test: $DORVEL_CLI when set, else the one this build made.
std::string CliPath();

ProcessRun RunCli(const std::vector<std::string>& args, const ProcessOptions& options = {});

// A readable summary for failure messages.
std::string Describe(const ProcessRun& run);

}  // namespace dorvel::test
