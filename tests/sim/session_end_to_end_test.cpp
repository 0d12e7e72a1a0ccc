// Whole sessions of the real session engine against the simulated bench: products in user mode,
// chip states the verify or the options catch, the X'tal question, security words. That every row
// programs with no SETTINGS is tested in tests/session/sim_end_to_end_test.cpp.

#include <gtest/gtest.h>

#include <algorithm>
#include <string>
#include <vector>

#include "hid/hid_slots.h"
#include "isp/boot_page.h"
#include "isp/isp_session.h"
#include "isp/session_dispatch.h"
#include "isp/session_params.h"
#include "isp/session_sink.h"
#include "isp/session_texts.h"
#include "session_params_for.h"
#include "sim/sim_settings.h"
#include "sim_rig.h"

namespace dorvel::sim::test {
namespace {

// ConfirmXtal always declines, so any session that asks the X'tal question runs without the
// operator's consent; stage and progress are dropped.
class LogSink : public SessionSink {
public:
    void Log(const std::string& text) override { m_logs.push_back(text); }
    void Stage(int) override {}
    void Progress(int) override {}
    bool ConfirmXtal(const std::string& question) override {
        m_questions.push_back(question);
        return false;
    }
    void Result(bool success) override { m_results.push_back(success); }

    // Only whole log lines match; part of a line is not enough.
    bool Has(const std::string& line) const {
        return std::find(m_logs.begin(), m_logs.end(), line) != m_logs.end();
    }

    std::vector<std::string> m_logs;
    std::vector<std::string> m_questions;
    std::vector<bool> m_results;
};

struct SessionRun {
    std::vector<bool> results;
    LogSink sink;
    SimChipState chip;
    std::vector<uint8_t> imageAfter;
};

// Discovery as the front end runs it (the product's IDs first when there is one), then one
// session through the dispatcher.
SessionRun RunOnBench(int row, std::vector<uint8_t> image, const std::string& settingsText,
                      int securityLevel = 0) {
    const SimSettingsResult parsed = ParseSimSettings(settingsText);
    EXPECT_TRUE(parsed.Ok()) << parsed.error;
    SimRig rig(row, std::move(image), parsed.settings);
    // Searches under the product's IDs from the settings when a user-mode style is given,
    // otherwise under the row's boot-loader IDs.
    if (parsed.settings.userMode == SwitchStyle::kNone) {
        EXPECT_EQ(rig.Discover(), 1);
    } else {
        EXPECT_EQ(rig.Discover(parsed.settings.productVid, parsed.settings.productPid), 1);
    }
    const uint8_t password[4] = {0x47, 0x01, 0x82, 0x53};
    // params point into the rig's image, which is valid only while rig lives, so the session has
    // to run inside this function.
    SessionParams params = dorvel::test::SessionParamsFor(row, rig.Image().data(), password);
    params.codeSecurityLevel = securityLevel;
    SessionRun run;
    IspSession session;
    session.SetLink(&rig.Link());
    session.SetSink(&run.sink);
    session.SetBootPageSource(TestBootPageSource());
    // Results, chip state and the image after the session are taken from the sink and the rig
    // here, before the rig is destroyed on return.
    RunSession(session, params);
    run.results = run.sink.m_results;
    run.chip = rig.Unit().State();
    run.imageAfter = rig.Image();
    return run;
}

TEST(SessionOnBench, ProductInUserModeIsSwitchedFirst) {
    for (const char* settings : {"user-mode=inplace", "user-mode=reattach"}) {
        for (int row : {0, 6, 9, 16}) {
            SCOPED_TRACE(std::string(settings) + " " + g_targetChips[row].name);
            const SessionRun run = RunOnBench(row, MakeImage(row, 3), settings);
            EXPECT_EQ(run.results, std::vector<bool>{true});
            EXPECT_EQ(run.chip.switches, 1);
            EXPECT_FALSE(run.chip.bootLoader) << "back in user mode after the session";
        }
    }
    // renumber moves the unit to a new path the session's link does not hold, so the session
    // fails.
    const SessionRun stale = RunOnBench(0, MakeImage(0, 3), "user-mode=renumber");
    EXPECT_EQ(stale.results, std::vector<bool>{false});
}

TEST(SessionOnBench, ChipStateThatTheVerifyOrOptionsCatch) {
    struct Case {
        int row;
        const char* settings;
        bool result;
        const char* line;
    };
    // Zeroed own bytes fail the verify; a locked chip still programs but logs that security is on;
    // refusing Enable Erase shows up as a failed command on row 0 and as a failed blank check on
    // row 9; a failed send of block 17 fails programming; busy polls alone, even with busy acks,
    // still end in a good verify.
    const Case cases[] = {
        {0, "own=00000000000000000000000000000000", false, texts::kDataVerifyFailed},
        {6, "own=0000000000000000", false, texts::kDataVerifyFailed},
        {0, "locked=1", true, texts::kSecurityEnabled},
        {15, "locked=1", true, texts::kSecurityEnabled},
        {0, "refuse=0x04", false, "Command Response :Enable Erase (0x04) Failed!!"},
        {9, "refuse=0x04", false, texts::kBlankCheckFailed},
        {0, "fail-send=block@17", false, texts::kProgramFailed},
        {0, "busy=5", true, texts::kDataVerifyOk},
        {6, "busy=5,ack-busy=2", true, texts::kDataVerifyOk},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(std::string(g_targetChips[c.row].name) + " " + c.settings);
        const SessionRun run = RunOnBench(c.row, MakeImage(c.row, 5), c.settings);
        EXPECT_EQ(run.results, std::vector<bool>{c.result});
        EXPECT_TRUE(run.sink.Has(c.line));
    }
}

TEST(SessionOnBench, XtalMismatchAsksTheOperator) {
    std::vector<uint8_t> image = MakeImage(0, 6);
    // The changed byte makes the image disagree with the chip's xtal=0x20, so the session asks
    // exactly once; LogSink answers no and the session fails.
    image[2 * 0x27FC + 6] = 0x10;
    const SessionRun run = RunOnBench(0, image, "xtal=0x20");
    EXPECT_EQ(run.sink.m_questions.size(), 1u);
    EXPECT_EQ(run.results, std::vector<bool>{false});
}

// Where each 32-bit chip gets its security word, seen from the chip: before the erase, after
// the verify's last block, or (KR32M32B) before the flow.
TEST(SessionOnBench, SecurityWordsByChipAndLevel) {
    struct Case {
        int row;
        int level;
        uint16_t word;
        bool beforeBlocks;
    };
    // beforeBlocks is true where the security word is written before the first data report, false
    // where it comes after the blocks.
    const Case cases[] = {
        {9, 0, 0xFFFF, false}, {9, 1, 0x5A5A, false}, {13, 2, 0xA5A5, false},
        {14, 0, 0x0000, true}, {17, 3, 0xC3C3, true}, {18, 1, 0x5A5A, true},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(std::string(g_targetChips[c.row].name) + " CS" + std::to_string(c.level));
        const SessionRun run = RunOnBench(c.row, MakeImage(c.row, 8), "", c.level);
        ASSERT_EQ(run.results, std::vector<bool>{true});
        EXPECT_EQ(run.chip.securityWord, c.word);
        EXPECT_EQ(run.chip.securityWrites, std::vector<uint16_t>{c.word});
        const auto& reports = run.chip.reports;
        // The first command report with code 0x03 is taken as the security write.
        const auto write =
            std::find_if(reports.begin(), reports.end(), [](const ReceivedReport& r) {
                return r.kind == ReportKind::kCommand && r.code == 0x03;
            });
        const auto firstBlock =
            std::find_if(reports.begin(), reports.end(),
                         [](const ReceivedReport& r) { return r.kind == ReportKind::kData; });
        // Iterators from one vector order by position; when no data report exists, firstBlock is
        // end and any found write counts as before it.
        EXPECT_EQ(write < firstBlock, c.beforeBlocks);
    }
}

}  // namespace
}  // namespace dorvel::sim::test
