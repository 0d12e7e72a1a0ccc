#include "cli/cli_sink.h"

#include <unistd.h>

#include <cstdio>

#include "cli/cli_prompts.h"
#include "isp/window_texts.h"

namespace dorvel::cli {
namespace {

const char* StageName(int stage) {
    return stage >= 0 && stage <= 3 ? window_texts::kStageNames[stage] : "";
}

}  // namespace

CliSink::CliSink(Verbosity verbosity, bool assumeYes, int programBlocks)
    : m_verbosity(verbosity),
      m_assumeYes(assumeYes),
      m_terminal(isatty(STDERR_FILENO) != 0),
      m_programBlocks(programBlocks) {}

void CliSink::Log(const std::string& text) {
    m_log.push_back(text);
    if (m_verbosity == Verbosity::kVerbose) {
        EndBar();
        std::fprintf(stderr, "%s\n", text.c_str());
    }
}

void CliSink::Stage(int code) {
    m_stages.push_back(code);
    // Stage codes beyond the four texts leave the shown stage as it is, as in the window.
    const int index = code & 7;
    if (index <= 3) {
        m_stage = index;
        m_lastPrinted = -1;  // the next position is shown under the new stage
    }
}

void CliSink::Progress(int position) {
    m_positions.push_back(position);
    m_position = position;
    Draw();
}

bool CliSink::ConfirmXtal(const std::string& question) {
    EndBar();
    return AskOnTerminal(question, m_assumeYes);
}

void CliSink::Result(bool success) {
    ++m_results;
    m_success = success;
    EndBar();
}

void CliSink::Draw() {
    if (m_verbosity == Verbosity::kQuiet) {
        return;
    }
    if (!m_terminal) {
        // Plain lines for logs and pipes: one per stage and per tenth of the way.
        const int tenth = m_position / 10;
        if (tenth != m_lastPrinted) {
            m_lastPrinted = tenth;
            std::fprintf(stderr, "%s %d%%\n", StageName(m_stage), m_position);
        }
        return;
    }
    constexpr int kWidth = 30;
    const int filled = m_position * kWidth / 100;
    std::string bar(static_cast<size_t>(filled), '#');
    bar.resize(kWidth, '.');
    std::fprintf(stderr, "\r%-14s [%s] %3d%%", StageName(m_stage), bar.c_str(), m_position);
    if (m_stage == 1 && m_programBlocks > 0) {
        std::fprintf(stderr, "  block %d/%d", m_position * m_programBlocks / 100, m_programBlocks);
    }
    std::fprintf(stderr, "\033[K");
    std::fflush(stderr);
    m_barOpen = true;
}

void CliSink::EndBar() {
    if (m_barOpen) {
        std::fprintf(stderr, "\n");
        m_barOpen = false;
    }
}

}  // namespace dorvel::cli
