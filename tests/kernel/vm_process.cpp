/*
 * Starts and watches the child processes of the in-VM tests. RunCommand forks a program with its
 * output sent to temporary files, checks every 5 ms whether it has ended, kills it at the timeout,
 * then reads the files back. DeviceServer forks the uhid server with pipes on its standard input
 * and output. Send writes command lines to it, and WaitReady parses the "ready" lines it prints.
 * Stop closes its input so the server quits, then returns its standard error log, from which
 * MalformedIn reads the closing count.
 */
#include "vm_process.h"

#include <fcntl.h>
#include <poll.h>
#include <signal.h>
#include <sys/wait.h>
#include <unistd.h>

#include <cstdio>
#include <cstdlib>
#include <fstream>
#include <sstream>
#include <thread>

namespace dorvel::kernel {
namespace {

using Clock = std::chrono::steady_clock;

std::string ReadFile(const std::string& path) {
    std::ifstream in(path, std::ios::binary);
    std::stringstream text;
    text << in.rdbuf();
    return text.str();
}

std::string TempPath(const std::string& stem) {
    // The counter together with the process ID keeps each call's files apart from earlier calls
    // and from other test processes.
    static int counter = 0;
    return "/tmp/" + stem + "-" + std::to_string(::getpid()) + "-" + std::to_string(++counter);
}

[[noreturn]] void ExecChild(const std::vector<std::string>& argv) {
    std::vector<char*> args;
    for (const std::string& arg : argv) {
        // execv takes non-const pointers but does not change the strings, which live until execv
        // replaces the process or returns.
        args.push_back(const_cast<char*>(arg.c_str()));
    }
    args.push_back(nullptr);
    ::execv(args[0], args.data());
    // Reached only when execv fails; status 127 tells the parent the program could not be run.
    std::fprintf(stderr, "cannot run %s\n", args[0]);
    ::_exit(127);
}

void RedirectTo(const std::string& path, int target) {
    // O_CLOEXEC closes this descriptor on exec, but the dup2 copy does not carry the flag, so the
    // target stays open in the new program. If open fails, the target is left as it was.
    const int fd = ::open(path.c_str(), O_WRONLY | O_CREAT | O_TRUNC | O_CLOEXEC, 0644);
    if (fd >= 0) {
        ::dup2(fd, target);
    }
}

}  // namespace

std::string RigPath(const std::string& relative) {
    const char* dir = std::getenv("RIG_DIR");
    // An unset or empty RIG_DIR falls back to /rig; RIG_DIR=/opt/rig with "bin/x" gives
    // "/opt/rig/bin/x".
    return std::string(dir != nullptr && *dir != '\0' ? dir : "/rig") + "/" + relative;
}

CommandResult RunCommand(const std::vector<std::string>& argv, std::chrono::milliseconds timeout,
                         int uid) {
    CommandResult result;
    const std::string outPath = TempPath("out");
    const std::string errPath = TempPath("err");
    const auto start = Clock::now();
    const pid_t pid = ::fork();
    if (pid == 0) {
        RedirectTo(outPath, STDOUT_FILENO);
        RedirectTo(errPath, STDERR_FILENO);
        // With /dev/null as input, a program that reads standard input sees end of input at once.
        const int null = ::open("/dev/null", O_RDONLY);
        ::dup2(null, STDIN_FILENO);
        // The group is set before the user, since after dropping root the group could no longer be
        // changed. The group ID is taken equal to the user ID, and exit status 126 reports that
        // the switch failed.
        if (uid >= 0 &&
            (::setgid(static_cast<gid_t>(uid)) != 0 || ::setuid(static_cast<uid_t>(uid)) != 0)) {
            ::_exit(126);
        }
        ExecChild(argv);
    }
    int status = 0;
    for (;;) {
        if (::waitpid(pid, &status, WNOHANG) == pid) {
            // A child ended by a signal reports -1.
            result.exitCode = WIFEXITED(status) ? WEXITSTATUS(status) : -1;
            break;
        }
        // At the timeout the child is killed and reaped so it leaves no zombie, and exitCode stays
        // -1.
        if (Clock::now() - start > timeout) {
            ::kill(pid, SIGKILL);
            ::waitpid(pid, &status, 0);
            result.timedOut = true;
            break;
        }
        std::this_thread::sleep_for(std::chrono::milliseconds(5));
    }
    result.seconds = std::chrono::duration<double>(Clock::now() - start).count();
    result.out = ReadFile(outPath);
    result.err = ReadFile(errPath);
    std::remove(outPath.c_str());
    std::remove(errPath.c_str());
    return result;
}

DeviceServer::DeviceServer(const std::vector<std::string>& args) : m_errPath(TempPath("server")) {
    int input[2];
    int output[2];
    if (::pipe2(input, O_CLOEXEC) != 0 || ::pipe2(output, O_CLOEXEC) != 0) {
        // No child is started, so m_pid stays -1: Stop returns at once, and WaitReady and Send see
        // -1 descriptors.
        return;
    }
    m_pid = ::fork();
    if (m_pid == 0) {
        ::dup2(input[0], STDIN_FILENO);
        ::dup2(output[1], STDOUT_FILENO);
        RedirectTo(m_errPath, STDERR_FILENO);
        std::vector<std::string> argv{RigPath("bin/dorvel-uhid-server")};
        argv.insert(argv.end(), args.begin(), args.end());
        ExecChild(argv);
    }
    ::close(input[0]);
    ::close(output[1]);
    m_input = input[1];
    m_output = output[0];
}

DeviceServer::~DeviceServer() {
    Stop();
}

std::optional<std::vector<std::string>> DeviceServer::WaitReady(size_t count,
                                                                std::chrono::milliseconds timeout) {
    const auto deadline = Clock::now() + timeout;
    for (;;) {
        for (size_t end = m_buffered.find('\n'); end != std::string::npos;
             end = m_buffered.find('\n')) {
            std::istringstream line(m_buffered.substr(0, end));
            m_buffered.erase(0, end + 1);
            std::string word;
            size_t nodes = 0;
            char colon = 0;
            // Lines other than "ready", or with another count, are dropped and waiting goes on.
            // For example, "ready 2: /dev/hidraw0 /dev/hidraw1" with count 2 yields both paths.
            if (!(line >> word >> nodes >> colon) || word != "ready" || nodes != count) {
                continue;
            }
            std::vector<std::string> found;
            for (std::string node; line >> node;) {
                found.push_back(node);
            }
            return found;
        }
        const auto left =
            std::chrono::duration_cast<std::chrono::milliseconds>(deadline - Clock::now());
        pollfd fd{m_output, POLLIN, 0};
        // The time left is recomputed on every pass, so several partial reads together stay within
        // the timeout.
        if (m_output < 0 || left.count() <= 0 ||
            ::poll(&fd, 1, static_cast<int>(left.count())) <= 0) {
            return std::nullopt;
        }
        char chunk[512];
        const ssize_t got = ::read(m_output, chunk, sizeof chunk);
        // Zero bytes means the server closed its output, that is, it ended.
        if (got <= 0) {
            return std::nullopt;
        }
        m_buffered.append(chunk, static_cast<size_t>(got));
    }
}

void DeviceServer::Send(const std::string& command) {
    const std::string line = command + "\n";
    if (m_input >= 0 && ::write(m_input, line.data(), line.size()) < 0) {
        std::perror("uhid-server command");
    }
}

std::string DeviceServer::Stop() {
    if (m_pid <= 0) {
        return {};
    }
    ::close(m_input);
    m_input = -1;
    int status = 0;
    const auto deadline = Clock::now() + std::chrono::seconds(10);
    while (::waitpid(m_pid, &status, WNOHANG) != m_pid) {
        if (Clock::now() > deadline) {
            ::kill(m_pid, SIGKILL);
            ::waitpid(m_pid, &status, 0);
            break;
        }
        std::this_thread::sleep_for(std::chrono::milliseconds(5));
    }
    m_pid = -1;
    ::close(m_output);
    m_output = -1;
    std::string log = ReadFile(m_errPath);
    std::remove(m_errPath.c_str());
    return log;
}

int DeviceServer::MalformedIn(const std::string& log) {
    // rfind takes the last closing line; "uhid-server: 12 requests, 3 malformed" yields 3 through
    // atoi.
    const size_t at = log.rfind("requests, ");
    if (at == std::string::npos) {
        return -1;
    }
    return std::atoi(log.c_str() + at + std::string("requests, ").size());
}

}  // namespace dorvel::kernel
