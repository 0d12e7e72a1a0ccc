#include "cli/progress_view.h"

#include <cstdio>

#include "cli/cli_prompts.h"
#include "isp/window_texts.h"
#include "platform/console.h"

namespace dorvel::cli {

const char* StageName(int stage) {
    return stage >= 0 && stage <= 3 ? window_texts::kStageNames[stage] : "";
}

std::string BarText(int position, int width) {
    std::string bar(static_cast<size_t>(position * width / 100), '#');
    bar.resize(static_cast<size_t>(width), '.');
    return "[" + bar + "]";
}

BarView::BarView(int programBlocks)
    : m_terminal(ErrorStreamTakesSequences()), m_programBlocks(programBlocks) {}

void BarView::Stage(int index) {
    m_stage = index;
    m_lastPrinted = -1;  // the next position is shown under the new stage
}

void BarView::Progress(int position) {
    if (!m_terminal) {
        const int tenth = position / 10;
        if (tenth != m_lastPrinted) {
            m_lastPrinted = tenth;
            std::fprintf(stderr, "%s %d%%\n", StageName(m_stage), position);
        }
        return;
    }
    std::fprintf(stderr, "\r%-14s %s %3d%%", StageName(m_stage), BarText(position, 30).c_str(),
                 position);
    if (m_stage == 1 && m_programBlocks > 0) {
        std::fprintf(stderr, "  block %d/%d", position * m_programBlocks / 100, m_programBlocks);
    }
    std::fprintf(stderr, "\033[K");
    std::fflush(stderr);
    m_barOpen = true;
}

void BarView::Line(const std::string& text) {
    EndBar();
    std::fprintf(stderr, "%s\n", text.c_str());
}

bool BarView::Ask(const std::string& question, bool assumeYes) {
    EndBar();
    return AskOnTerminal(question, assumeYes);
}

void BarView::Result(bool /*success*/) {
    EndBar();
}

void BarView::EndBar() {
    if (m_barOpen) {
        std::fprintf(stderr, "\n");
        m_barOpen = false;
    }
}

}  // namespace dorvel::cli
