#pragma once

#include <string>
#include <vector>

#include "isp/session_sink.h"

namespace dorvel::cli {

enum class Verbosity { kQuiet, kNormal, kVerbose };

// The session's reports on the command line: recorded for --json, shown on stderr as a progress
// bar on a terminal and as plain lines otherwise, log lines as they come with --verbose.
class CliSink : public SessionSink {
public:
    CliSink(Verbosity verbosity, bool assumeYes, int programBlocks);

    void Log(const std::string& text) override;
    void Stage(int code) override;
    void Progress(int position) override;
    bool ConfirmXtal(const std::string& question) override;
    void Result(bool success) override;

    const std::vector<std::string>& LogLines() const { return m_log; }
    const std::vector<int>& Stages() const { return m_stages; }
    const std::vector<int>& Positions() const { return m_positions; }
    int Results() const { return m_results; }
    bool Succeeded() const { return m_success; }

private:
    void Draw();
    void EndBar();

    Verbosity m_verbosity;
    bool m_assumeYes;
    bool m_terminal;
    int m_programBlocks;
    std::vector<std::string> m_log;
    std::vector<int> m_stages;
    std::vector<int> m_positions;
    int m_stage = 2;  // "ISP Program" until the session names a stage
    int m_position = 0;
    int m_lastPrinted = -1;
    bool m_barOpen = false;
    int m_results = 0;
    bool m_success = false;
};

}  // namespace dorvel::cli
