/*
 * Runs a program as a child process and collects its exit status, stdout and stderr. RunProcess
 * makes two close-on-exec pipes and, if asked, a pseudo-terminal, then builds argv and opens stdin
 * before forking. The child moves those descriptors onto 0, 1 and 2 and calls execv. The parent
 * types any terminal input and polls both pipes until each reaches end of file or the deadline
 * passes, then reaps the child. RunCli runs the program CliPath names, and Describe formats a run
 * for assertion messages.
 */
#include "cli_process.h"

#include <fcntl.h>
#include <poll.h>
#include <signal.h>
#include <stdlib.h>
#include <sys/wait.h>
#include <unistd.h>

#include <cerrno>
#include <chrono>
#include <cstring>

namespace dorvel::test {
namespace {

// Owns one descriptor and closes it on Reset or destruction; copying is deleted so no descriptor
// is closed twice.
class Fd {
public:
    Fd() = default;
    explicit Fd(int fd) : m_fd(fd) {}
    Fd(const Fd&) = delete;
    Fd& operator=(const Fd&) = delete;
    ~Fd() { Close(); }

    int Get() const { return m_fd; }
    void Reset(int fd) {
        Close();
        m_fd = fd;
    }
    void Close() {
        if (m_fd >= 0) {
            ::close(m_fd);
            m_fd = -1;
        }
    }

private:
    int m_fd = -1;
};

bool MakePipe(Fd& readEnd, Fd& writeEnd) {
    int fds[2];
    // O_CLOEXEC keeps the parent's pipe ends out of the program after execv; dup2 in the child
    // clears the flag only on the copies at 0, 1 and 2.
    if (::pipe2(fds, O_CLOEXEC) != 0) {
        return false;
    }
    readEnd.Reset(fds[0]);
    writeEnd.Reset(fds[1]);
    return true;
}

// The controller side of a new pseudo-terminal and the path of its terminal side.
bool OpenTerminal(Fd& controller, std::string& terminalPath) {
    // grantpt and unlockpt must both succeed before ptsname gives a terminal side that can be
    // opened.
    controller.Reset(::posix_openpt(O_RDWR | O_NOCTTY | O_CLOEXEC));
    if (controller.Get() < 0 || ::grantpt(controller.Get()) != 0 ||
        ::unlockpt(controller.Get()) != 0) {
        return false;
    }
    const char* name = ::ptsname(controller.Get());
    if (name == nullptr) {
        return false;
    }
    terminalPath = name;
    return true;
}

// Reads what is available; false at end of file or on an error.
bool Drain(int fd, std::string* into) {
    char buffer[65536];
    // One read of at most 64 KiB per call, so a wakeup never blocks; the poll loop calls again for
    // the rest.
    const ssize_t got = ::read(fd, buffer, sizeof buffer);
    if (got <= 0) {
        return false;
    }
    if (into != nullptr) {
        into->append(buffer, static_cast<size_t>(got));
    }
    return true;
}

}  // namespace

ProcessRun RunProcess(const std::string& program, const std::vector<std::string>& args,
                      const ProcessOptions& options) {
    ProcessRun run;
    Fd outRead, outWrite, errRead, errWrite, controller;
    std::string terminalPath;
    if (!MakePipe(outRead, outWrite) || !MakePipe(errRead, errWrite) ||
        (options.terminal && !OpenTerminal(controller, terminalPath))) {
        run.err = "cannot set up the child's standard streams";
        return run;
    }
    // Everything the child needs is built before fork: after it only async-signal-safe calls.
    std::vector<std::string> argvText{program};
    argvText.insert(argvText.end(), args.begin(), args.end());
    std::vector<char*> argv;
    for (std::string& arg : argvText) {
        argv.push_back(arg.data());
    }
    argv.push_back(nullptr);
    // Opened here, not in the child, so that the terminal already has a reader when the answer
    // is typed.
    Fd input(::open(options.terminal ? terminalPath.c_str() : "/dev/null",
                    O_RDWR | O_NOCTTY | O_CLOEXEC));
    if (input.Get() < 0) {
        run.err = "cannot open the child's standard input";
        return run;
    }

    const pid_t pid = ::fork();
    if (pid < 0) {
        run.err = "fork failed";
        return run;
    }
    if (pid == 0) {
        // Exit code 126 marks a failed stream setup or chdir and 127 a failed execv, so callers
        // can tell these apart from the program's own codes.
        if (::dup2(input.Get(), 0) < 0 || ::dup2(outWrite.Get(), 1) < 0 ||
            ::dup2(errWrite.Get(), 2) < 0 ||
            (!options.workDir.empty() && ::chdir(options.workDir.c_str()) != 0)) {
            ::_exit(126);
        }
        ::execv(program.c_str(), argv.data());
        ::_exit(127);
    }
    run.pid = pid;
    // The parent must drop its write ends, or the read ends never reach end of file and the loop
    // would run to the deadline.
    outWrite.Close();
    errWrite.Close();
    input.Close();
    if (options.terminal) {
        // The terminal's line discipline keeps the typed line until the program reads it.
        const std::string& typed = options.terminalInput;
        if (::write(controller.Get(), typed.data(), typed.size()) < 0) {
            run.err = "cannot type into the terminal";
        }
    }

    // With timeoutSeconds = 30, each poll waits at most the milliseconds left, and once they reach
    // 0 the child is killed and the loop stops.
    const auto deadline =
        std::chrono::steady_clock::now() + std::chrono::seconds(options.timeoutSeconds);
    bool outOpen = true;
    bool errOpen = true;
    while (outOpen || errOpen) {
        const auto left = std::chrono::duration_cast<std::chrono::milliseconds>(
            deadline - std::chrono::steady_clock::now());
        if (left.count() <= 0) {
            run.timedOut = true;
            ::kill(pid, SIGKILL);
            break;
        }
        // An entry with descriptor -1 is ignored by poll, which is how a stream at end of file or
        // a closed controller drops out.
        pollfd fds[3] = {{outOpen ? outRead.Get() : -1, POLLIN, 0},
                         {errOpen ? errRead.Get() : -1, POLLIN, 0},
                         {controller.Get(), POLLIN, 0}};
        if (::poll(fds, 3, static_cast<int>(left.count())) < 0) {
            // A failed poll, such as one interrupted by a signal, just retries with the remaining
            // time recomputed.
            continue;
        }
        const size_t printed = run.out.size() + run.err.size();
        if (fds[0].revents != 0) {
            outOpen = Drain(outRead.Get(), &run.out);
        }
        if (fds[1].revents != 0) {
            errOpen = Drain(errRead.Get(), &run.err);
        }
        // onOutput runs only when this pass added bytes to out or err.
        if (options.onOutput && run.out.size() + run.err.size() != printed) {
            options.onOutput(run);
        }
        // A failed read on the controller, such as after the terminal side closes, closes it,
        // leaving Get at -1 for later polls.
        if (fds[2].revents != 0 && !Drain(controller.Get(), nullptr)) {
            controller.Close();  // the echo of the typed line is of no interest
        }
    }
    int status = 0;
    // Retried on EINTR so a signal cannot leave the status unread.
    while (::waitpid(pid, &status, 0) < 0 && errno == EINTR) {
    }
    if (WIFEXITED(status)) {
        run.exitCode = WEXITSTATUS(status);
    } else if (WIFSIGNALED(status)) {
        run.signal = WTERMSIG(status);
    }
    return run;
}

std::string CliPath() {
    // A non-empty DORVEL_CLI takes precedence over the built-in path; an empty one counts as
    // unset.
    const char* fromEnvironment = std::getenv("DORVEL_CLI");
    return fromEnvironment != nullptr && *fromEnvironment != '\0' ? fromEnvironment
                                                                  : DORVEL_CLI_PATH;
}

ProcessRun RunCli(const std::vector<std::string>& args, const ProcessOptions& options) {
    return RunProcess(CliPath(), args, options);
}

std::string Describe(const ProcessRun& run) {
    std::string text = "exit " + std::to_string(run.exitCode);
    if (run.signal != 0) {
        text += ", killed by signal " + std::to_string(run.signal) + " (" +
                ::strsignal(run.signal) + ")";
    }
    if (run.timedOut) {
        text += ", timed out";
    }
    // Each stream is cut to its first 4000 characters so a failure message stays short.
    return text + "\n--- stdout:\n" + run.out.substr(0, 4000) + "\n--- stderr:\n" +
           run.err.substr(0, 4000);
}

}  // namespace dorvel::test
