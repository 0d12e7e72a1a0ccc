// Stopping the program command with Ctrl-C or SIGTERM while the simulated chip is being erased:
// one line on stderr says so, the session stops, and the command exits with 128 + the signal.

#include <gtest/gtest.h>

#include <signal.h>

#include <algorithm>
#include <string>
#include <vector>

#include "cli_files.h"
#include "cli_process.h"

namespace dorvel::test {
namespace {

struct StopCase {
    const char* name;
    int signal;
    const char* signalName;
    int exitCode;
};

class CliStop : public testing::TestWithParam<StopCase> {};

TEST_P(CliStop, DuringTheEraseEndsWithOneLineAndTheSignalsExitCode) {
    const StopCase& c = GetParam();
    bool sent = false;
    ProcessOptions options;
    options.timeoutSeconds = 120;  // a generous net: a stop that does not end the command hangs
    // The erase of this chip waits 100 steps of 17 ms for real; the signal goes in its middle.
    options.onOutput = [&](const ProcessRun& soFar) {
        if (!sent && soFar.err.find("Chip Erasing 10%") != std::string::npos) {
            ::kill(soFar.pid, c.signal);
            sent = true;
        }
    };
    const ProcessRun run = RunCli(
        {"program", "--chip", "KR8M454", "--file", Kr8Sample(), "--simulate", "--yes", "--verbose"},
        options);

    ASSERT_TRUE(sent) << Describe(run);
    ASSERT_TRUE(run.Exited()) << Describe(run);
    EXPECT_EQ(run.exitCode, c.exitCode) << Describe(run);
    const std::vector<std::string> lines = Lines(run.err);
    const auto says = [&](const std::string& line) {
        return line.find(std::string(c.signalName) + " received: stopping") != std::string::npos;
    };
    EXPECT_EQ(std::count_if(lines.begin(), lines.end(), says), 1) << run.err;
    // Nothing of the flow after the stop: the session's last line is its stop line.
    const auto stopLine = std::find_if(lines.begin(), lines.end(), [](const std::string& line) {
        return line.rfind("Session stopped on request", 0) == 0;
    });
    ASSERT_NE(stopLine, lines.end()) << run.err;
    EXPECT_EQ(std::find(lines.begin(), lines.end(), "Programming 0%"), lines.end()) << run.err;
    EXPECT_EQ(run.out, "Program fail\n") << Describe(run);
}

INSTANTIATE_TEST_SUITE_P(Cli, CliStop,
                         testing::Values(StopCase{"CtrlC", SIGINT, "SIGINT", 130},
                                         StopCase{"Terminate", SIGTERM, "SIGTERM", 143}),
                         CaseName());

}  // namespace
}  // namespace dorvel::test
