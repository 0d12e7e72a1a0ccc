#pragma once

#include <sys/types.h>

#include <chrono>
#include <optional>
#include <string>
#include <vector>

// Child processes of the in-VM tests: the uhid device server and the command-line program.
namespace dorvel::kernel {

// Where the rig put the programs and the sample firmware (environment RIG_DIR, default /rig).
std::string RigPath(const std::string& relative);

struct CommandResult {
    int exitCode = -1;  // -1 when it was killed or did not start
    bool timedOut = false;
    std::string out;
    std::string err;
    double seconds = 0.0;
};

// Runs a program to its end, killing it after `timeout`; `uid` >= 0 runs it as that user.
CommandResult RunCommand(const std::vector<std::string>& argv, std::chrono::milliseconds timeout,
                         int uid = -1);

// The uhid device server, fed commands on its standard input.
class DeviceServer {
public:
    explicit DeviceServer(const std::vector<std::string>& args);
    ~DeviceServer();
    DeviceServer(const DeviceServer&) = delete;
    DeviceServer& operator=(const DeviceServer&) = delete;

    // Waits for the next "ready N: NODES" line with N nodes; the nodes, or nothing on a timeout
    // or when the server ended.
    std::optional<std::vector<std::string>> WaitReady(
        size_t count, std::chrono::milliseconds timeout = std::chrono::seconds(15));
    void Send(const std::string& command);

    // Ends the server (end of input) and returns what it wrote to its standard error.
    std::string Stop();
    // The count of requests it refused as malformed, from its closing line; -1 when missing.
    static int MalformedIn(const std::string& log);

private:
    pid_t m_pid = -1;
    int m_input = -1;
    int m_output = -1;
    std::string m_errPath;
    std::string m_buffered;
};

}  // namespace dorvel::kernel
