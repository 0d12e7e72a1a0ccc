#pragma once

#include <string>

namespace dorvel::cli {

// Where a unit's session is shown while it runs: the bar of a single unit, or the unit's line
// among those of a gang.
class ProgressView {
public:
    virtual ~ProgressView() = default;
    virtual void Stage(int index) = 0;  // 0 to 3: the stage texts of the window
    virtual void Progress(int position) = 0;
    virtual void Line(const std::string& text) = 0;  // a log line, with --verbose
    virtual bool Ask(const std::string& question, bool assumeYes) = 0;
    virtual void Result(bool success) = 0;
};

// One unit on stderr: a bar updated in place on a terminal, plain lines (one per stage and per
// tenth of the way) otherwise.
class BarView : public ProgressView {
public:
    explicit BarView(int programBlocks);
    void Stage(int index) override;
    void Progress(int position) override;
    void Line(const std::string& text) override;
    bool Ask(const std::string& question, bool assumeYes) override;
    void Result(bool success) override;

private:
    void EndBar();

    bool m_terminal;
    int m_columns;
    int m_programBlocks;
    int m_stage = 2;  // "ISP Program" until the session names a stage
    int m_lastPrinted = -1;
    bool m_barOpen = false;
};

// The stage's text, empty for a code outside 0 to 3.
const char* StageName(int stage);
// "[#####.....]" for a position of 0 to 100.
std::string BarText(int position, int width);

// head, a bar of at most maxBar marks, then tail, in fewer than `columns` characters so that a
// line redrawn in place never wraps: the bar shortens first, then goes, then the line is cut.
std::string FittedBarLine(const std::string& head, int position, const std::string& tail,
                          int columns, int maxBar);

}  // namespace dorvel::cli
