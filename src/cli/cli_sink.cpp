#include "cli/cli_sink.h"

namespace dorvel::cli {

CliSink::CliSink(Verbosity verbosity, bool assumeYes, ProgressView& view)
    : m_verbosity(verbosity), m_assumeYes(assumeYes), m_view(view) {}

void CliSink::Log(const std::string& text) {
    m_log.push_back(text);
    if (m_verbosity == Verbosity::kVerbose) {
        m_view.Line(text);
    }
}

void CliSink::Stage(int code) {
    m_stages.push_back(code);
    // Stage codes beyond the four texts leave the shown stage as it is, as in the window.
    const int index = code & 7;
    if (index <= 3) {
        m_view.Stage(index);
    }
}

void CliSink::Progress(int position) {
    m_positions.push_back(position);
    if (m_verbosity != Verbosity::kQuiet) {
        m_view.Progress(position);
    }
}

bool CliSink::ConfirmXtal(const std::string& question) {
    m_questions.push_back(question);
    return m_view.Ask(question, m_assumeYes);
}

void CliSink::Result(bool success) {
    ++m_results;
    m_success = success;
    m_view.Result(success);
}

}  // namespace dorvel::cli
