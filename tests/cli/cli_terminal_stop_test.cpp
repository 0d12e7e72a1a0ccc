// Ctrl-C typed on the terminal the program command runs on, as an operator does it: the terminal
// raises SIGINT, the command says so on a line of its own after its progress bar, stops the
// session and exits 130; a second Ctrl-C ends it at once, also while the first stop still waits.

#include <gtest/gtest.h>

#include <sqlite3.h>

#include <algorithm>
#include <memory>
#include <string>
#include <vector>

#include "cli_files.h"
#include "cli_terminal.h"

namespace dorvel::test {
namespace {

constexpr char kCtrlC[] = "\x03";
constexpr char kStopLine[] =
    "SIGINT received: stopping the session, the chip is not fully programmed (again to quit at "
    "once).";

bool StartsWith(const std::string& line, const std::string& start) {
    return line.rfind(start, 0) == 0;
}

long CountStartingWith(const std::vector<std::string>& lines, const std::string& start) {
    return std::count_if(lines.begin(), lines.end(),
                         [&](const std::string& line) { return StartsWith(line, start); });
}

// Whether the bar of a stage has reached `percent` on the terminal.
bool BarReached(const std::string& shown, const std::string& stage, int percent) {
    const size_t bar = shown.find(stage);
    char text[8];
    std::snprintf(text, sizeof text, "%3d%%", percent);
    return bar != std::string::npos && shown.find(text, bar) != std::string::npos;
}

// A command stopped by Ctrl-C: exit 130, one stop line, nothing of the flow after it. The lines
// shown on the terminal, for what each case checks beyond that.
std::vector<std::string> ExpectStoppedByCtrlC(const TerminalRun& run) {
    EXPECT_TRUE(run.Exited()) << DescribeTerminal(run);
    EXPECT_EQ(run.exitCode, 130) << DescribeTerminal(run);
    const std::vector<std::string> lines = ScreenLines(run.shown);
    EXPECT_EQ(CountStartingWith(lines, kStopLine), 1) << DescribeTerminal(run);
    EXPECT_EQ(CountStartingWith(lines, "Programming"), 0) << DescribeTerminal(run);
    return lines;
}

TEST(CliTerminalStop, CtrlCDuringTheEraseStopsBelowAnIntactBarAndExits130) {
    bool typed = false;
    // The erase of this chip waits 100 steps of 17 ms for real; Ctrl-C goes in its middle.
    const TerminalRun run = RunCliOnTerminal(
        {"program", "--chip", "KR8M454", "--file", Kr8Sample(), "--simulate", "--yes"},
        [&](const std::string& shown, const auto& type) {
            if (!typed && BarReached(shown, "Chip Erasing", 10)) {
                typed = true;
                type(kCtrlC);
            }
        });

    ASSERT_TRUE(typed) << DescribeTerminal(run);
    const std::vector<std::string> lines = ExpectStoppedByCtrlC(run);
    // The stop line starts a line of its own: the bar above it is still whole, not overwritten
    // by the stop line nor left for the next output to run into.
    const auto stop = std::find_if(lines.begin(), lines.end(), [](const std::string& line) {
        return StartsWith(line, kStopLine);
    });
    ASSERT_NE(stop, lines.end()) << DescribeTerminal(run);
    ASSERT_NE(stop, lines.begin()) << DescribeTerminal(run);
    EXPECT_TRUE(StartsWith(*(stop - 1), "Chip Erasing")) << DescribeTerminal(run);
    EXPECT_NE(stop[-1].find("%"), std::string::npos) << DescribeTerminal(run);
    // The result on a line of its own, and the terminal left at the start of a line for the
    // shell's prompt.
    EXPECT_EQ(std::count(stop, lines.end(), "Program fail"), 1) << DescribeTerminal(run);
    ASSERT_FALSE(run.shown.empty());
    EXPECT_EQ(run.shown.back(), '\n') << DescribeTerminal(run);
}

TEST(CliTerminalStop, CtrlCAtTheXtalQuestionEndsTheQuestionAndTheSession) {
    // Without --yes the X'tal question waits for the operator's answer on the terminal; Ctrl-C
    // there must not leave the command waiting for an answer after it said it is stopping.
    bool typed = false;
    const TerminalRun run = RunCliOnTerminal(
        {"program", "--chip", "KR8M454", "--file", Kr8Sample(), "--simulate=xtal=0"},
        [&](const std::string& shown, const auto& type) {
            if (!typed && shown.find("[y/N] ") != std::string::npos) {
                typed = true;
                type(kCtrlC);
            }
        });

    ASSERT_TRUE(typed) << DescribeTerminal(run);
    const std::vector<std::string> lines = ExpectStoppedByCtrlC(run);
    EXPECT_EQ(std::count(lines.begin(), lines.end(), "Program fail"), 1) << DescribeTerminal(run);
}

// Holds the write lock of a records database, as another station's long transaction would: a
// record written meanwhile waits for it, up to the store's busy timeout of seconds.
class HeldRecordsLock {
public:
    explicit HeldRecordsLock(const std::string& path) {
        if (sqlite3_open_v2(path.c_str(), &m_db, SQLITE_OPEN_READWRITE, nullptr) == SQLITE_OK) {
            m_held = sqlite3_exec(m_db, "BEGIN IMMEDIATE", nullptr, nullptr, nullptr) == SQLITE_OK;
        }
    }
    ~HeldRecordsLock() {
        if (m_held) {
            sqlite3_exec(m_db, "ROLLBACK", nullptr, nullptr, nullptr);
        }
        sqlite3_close(m_db);
    }
    HeldRecordsLock(const HeldRecordsLock&) = delete;
    HeldRecordsLock& operator=(const HeldRecordsLock&) = delete;
    bool Held() const { return m_held; }

private:
    sqlite3* m_db = nullptr;
    bool m_held = false;
};

TEST(CliTerminalStop, ASecondCtrlCEndsTheCommandWhileTheFirstStopStillWaits) {
    // The first stop ends the session within a report, but the stopped unit's record then has to
    // wait for the records database, which another writer holds for longer than the whole run
    // would take: only the second Ctrl-C can end the command before the record is written or
    // given up (exit 4).
    Scratch dir;
    const std::string db = dir.Path("records.db");
    std::unique_ptr<HeldRecordsLock> lock;
    int typed = 0;
    const TerminalRun run = RunCliOnTerminal(
        {"program", "--chip", "KR8M454", "--file", Kr8Sample(), "--simulate", "--yes", "--db", db},
        [&](const std::string& shown, const auto& type) {
            if (typed == 0 && BarReached(shown, "Chip Erasing", 10)) {
                // The program made the database before the unit started; nothing writes to it
                // again until the unit's result.
                lock = std::make_unique<HeldRecordsLock>(db);
                typed = 1;
                type(kCtrlC);
            } else if (typed == 1 && shown.find("SIGINT received") != std::string::npos) {
                typed = 2;
                type(kCtrlC);
            }
        });

    ASSERT_EQ(typed, 2) << DescribeTerminal(run);
    ASSERT_TRUE(lock && lock->Held()) << "the records database was not made before the erase";
    // The second Ctrl-C adds no line of its own, and ends the command while the stopped unit's
    // record still waits: before the record is given up and before the unit's result line. The
    // terminal is left at the start of a line.
    const std::vector<std::string> lines = ExpectStoppedByCtrlC(run);
    EXPECT_EQ(run.shown.find("record"), std::string::npos) << DescribeTerminal(run);
    EXPECT_EQ(std::count(lines.begin(), lines.end(), "Program fail"), 0) << DescribeTerminal(run);
    ASSERT_FALSE(run.shown.empty());
    EXPECT_EQ(run.shown.back(), '\n') << DescribeTerminal(run);
}

}  // namespace
}  // namespace dorvel::test
