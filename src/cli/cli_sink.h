#pragma once

#include <string>
#include <vector>

#include "cli/progress_view.h"
#include "isp/session_sink.h"

namespace dorvel::cli {

enum class Verbosity { kQuiet, kNormal, kVerbose };

// A unit's session on the command line: every report kept for the result, --json and the
// records, and shown through its view (nothing shown when quiet, log lines only with --verbose).
class CliSink : public SessionSink {
public:
    CliSink(Verbosity verbosity, bool assumeYes, ProgressView& view);

    void Log(const std::string& text) override;
    void Stage(int code) override;
    void Progress(int position) override;
    bool ConfirmXtal(const std::string& question) override;
    void Result(bool success) override;

    const std::vector<std::string>& LogLines() const { return m_log; }
    const std::vector<int>& Stages() const { return m_stages; }
    const std::vector<int>& Positions() const { return m_positions; }
    // The questions the session asked, which the window would have shown as boxes.
    const std::vector<std::string>& Questions() const { return m_questions; }
    int Results() const { return m_results; }
    bool Succeeded() const { return m_success; }

private:
    Verbosity m_verbosity;
    bool m_assumeYes;
    ProgressView& m_view;
    std::vector<std::string> m_log;
    std::vector<int> m_stages;
    std::vector<int> m_positions;
    std::vector<std::string> m_questions;
    int m_results = 0;
    bool m_success = false;
};

}  // namespace dorvel::cli
