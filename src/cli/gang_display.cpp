/*
 * Shows the progress of several units programming at once on stderr. Each unit has a UnitLine, the
 * ProgressView its session reports to. Every report first takes the display's one mutex, so output
 * from different threads never interleaves; it then updates the line's fields and has the display
 * show them. On a terminal all lines are redrawn in place with cursor-up sequences, and m_drawn
 * records whether they are on the screen; elsewhere each change prints as one plain line.
 */
#include "cli/gang_display.h"

#include <algorithm>
#include <cstdio>

#include "cli/cli_prompts.h"
#include "platform/console.h"

namespace dorvel::cli {

class GangDisplay::UnitLine : public ProgressView {
public:
    UnitLine(GangDisplay& display, std::string port)
        : m_display(display), m_port(std::move(port)) {}

    // A new stage resets m_lastShown, so the first progress reported in that stage is always
    // shown.
    void Stage(int index) override {
        std::lock_guard lock(m_display.m_mutex);
        m_stage = index;
        m_lastShown = -1;
    }
    void Progress(int position) override {
        std::lock_guard lock(m_display.m_mutex);
        // Off a terminal, progress is printed only when it enters a new tenth: 37 and 39 both give
        // 3 and print once, so a log does not get a line per percent.
        const int shown = m_display.m_terminal ? position : position / 10;
        if (shown == m_lastShown) {
            return;
        }
        m_lastShown = shown;
        m_position = position;
        m_display.Changed(*this);
    }
    void Line(const std::string& text) override {
        std::lock_guard lock(m_display.m_mutex);
        m_display.Print(*this, text);
    }
    bool Ask(const std::string& question, bool assumeYes) override {
        std::lock_guard lock(m_display.m_mutex);
        return m_display.Ask(*this, question, assumeYes);
    }
    void Result(bool success) override {
        std::lock_guard lock(m_display.m_mutex);
        m_ended = true;
        m_passed = success;
        if (m_display.m_terminal && m_display.m_drawn) {  // nothing is drawn when quiet
            m_display.Redraw();
        }
    }

    GangDisplay& m_display;
    std::string m_port;
    int m_stage = 2;  // "ISP Program" until the session names a stage
    int m_position = 0;
    int m_lastShown = -1;
    bool m_ended = false;
    bool m_passed = false;
};

GangDisplay::GangDisplay(const std::vector<std::string>& ports)
    : m_terminal(ErrorStreamTakesSequences()), m_columns(ErrorStreamColumns()) {
    for (const std::string& port : ports) {
        // The widest port name sets the column that every stage name starts at.
        m_portWidth = std::max(m_portWidth, port.size());
        m_lines.push_back(std::make_unique<UnitLine>(*this, port));
    }
}

GangDisplay::~GangDisplay() = default;

ProgressView& GangDisplay::View(int unit) {
    // at() throws for a unit number outside the ports given to the constructor.
    return *m_lines.at(static_cast<size_t>(unit));
}

std::string GangDisplay::Render(const UnitLine& line) const {
    char head[160];
    std::snprintf(head, sizeof head, "%-*s  %-14s", static_cast<int>(m_portWidth),
                  line.m_port.c_str(), StageName(line.m_stage));
    char tail[32];
    std::snprintf(tail, sizeof tail, " %3d%%%s", line.m_position,
                  !line.m_ended   ? ""
                  : line.m_passed ? "  passed"
                                  : "  FAILED");
    constexpr int kLongestBar = 24;
    return FittedBarLine(head, line.m_position, tail, m_columns, kLongestBar);
}

void GangDisplay::Redraw() {
    if (m_drawn) {
        // Moves the cursor up over the lines drawn last so that the redraw overwrites them; \033[K
        // clears whatever a longer earlier line left behind.
        std::fprintf(stderr, "\033[%zuA", m_lines.size());
    }
    for (const auto& line : m_lines) {
        std::fprintf(stderr, "\r%s\033[K\n", Render(*line).c_str());
    }
    std::fflush(stderr);
    m_drawn = true;
}

void GangDisplay::Changed(const UnitLine& line) {
    if (m_terminal) {
        Redraw();
        return;
    }
    std::fprintf(stderr, "%s: %s %d%%\n", line.m_port.c_str(), StageName(line.m_stage),
                 line.m_position);
}

// A log line goes above the units' lines, which move down by one.
void GangDisplay::Print(const UnitLine& line, const std::string& text) {
    if (m_terminal && m_drawn) {
        // Moves up to the first unit line and clears it, so the log line takes its place. The
        // redraw then prints every unit line below it without moving up.
        std::fprintf(stderr, "\033[%zuA\r\033[K", m_lines.size());
        m_drawn = false;
    }
    std::fprintf(stderr, "%s: %s\n", line.m_port.c_str(), text.c_str());
    if (m_terminal) {
        Redraw();
    }
}

// The caller already holds the mutex, so every other unit's reports wait until the question is
// answered.
bool GangDisplay::Ask(const UnitLine& line, const std::string& question, bool assumeYes) {
    std::fprintf(stderr, "%s:\n", line.m_port.c_str());
    const bool yes = AskOnTerminal(question, assumeYes);
    m_drawn = false;  // the lines start again below the answer
    return yes;
}

}  // namespace dorvel::cli
