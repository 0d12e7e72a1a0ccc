/*
 * Shows one unit's progress on stderr. On a terminal, BarView redraws a single line in place with
 * a carriage return and an erase-to-end sequence, fitted to the width by FittedBarLine. Elsewhere
 * it prints a line each time the position enters a new tenth. A log line, a question or a result
 * first closes an open bar with a newline.
 */
#include "cli/progress_view.h"

#include <algorithm>
#include <cstdio>

#include "cli/cli_prompts.h"
#include "isp/window_texts.h"
#include "platform/console.h"

namespace dorvel::cli {

const char* StageName(int stage) {
    return stage >= 0 && stage <= 3 ? window_texts::kStageNames[stage] : "";
}

std::string BarText(int position, int width) {
    // The marks are rounded down: position 55 in a width of 30 gives 1650/100 = 16 '#', then 14
    // '.'.
    std::string bar(static_cast<size_t>(position * width / 100), '#');
    bar.resize(static_cast<size_t>(width), '.');
    return "[" + bar + "]";
}

std::string FittedBarLine(const std::string& head, int position, const std::string& tail,
                          int columns, int maxBar) {
    constexpr int kShortestBar = 5;  // marks; fewer say nothing a percentage does not
    // One column stays free and 3 go to the space and the two brackets. For example, 80 columns
    // with a 14-character head and a 5-character tail leave 57, so the bar takes maxBar.
    const int room = columns - 1 - static_cast<int>(head.size() + tail.size()) - 3;
    const int bar = std::min(maxBar, room);
    std::string line =
        bar >= kShortestBar ? head + " " + BarText(position, bar) + tail : head + tail;
    if (static_cast<int>(line.size()) > columns - 1) {
        line.resize(static_cast<size_t>(std::max(columns - 1, 0)));
    }
    return line;
}

BarView::BarView(int programBlocks)
    : m_terminal(ErrorStreamTakesSequences()),
      m_columns(ErrorStreamColumns()),
      m_programBlocks(programBlocks) {}

void BarView::Stage(int index) {
    m_stage = index;
    m_lastPrinted = -1;  // the next position is shown under the new stage
}

void BarView::Progress(int position) {
    if (!m_terminal) {
        // Positions 40 to 49 share tenth 4, so only the first of them to arrive prints a line.
        const int tenth = position / 10;
        if (tenth != m_lastPrinted) {
            m_lastPrinted = tenth;
            std::fprintf(stderr, "%s %d%%\n", StageName(m_stage), position);
        }
        return;
    }
    char head[32];
    std::snprintf(head, sizeof head, "%-14s", StageName(m_stage));
    char tail[48];
    std::snprintf(tail, sizeof tail, " %3d%%", position);
    std::string end = tail;
    if (m_stage == 1 && m_programBlocks > 0) {
        // The block is rounded down: at 50% of 120 blocks the tail reads "block 60/120".
        std::snprintf(tail, sizeof tail, "  block %d/%d", position * m_programBlocks / 100,
                      m_programBlocks);
        end += tail;
    }
    constexpr int kLongestBar = 30;
    std::fprintf(stderr, "\r%s",
                 FittedBarLine(head, position, end, m_columns, kLongestBar).c_str());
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
