// A stop request at any point of a session: nothing is sent or waited for after it, the flow's
// own messages end, and the session closes with one line and exactly one failed result.

#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "isp/chip_table.h"
#include "session_bench.h"

namespace dorvel::test {
namespace {

constexpr const char* kStoppedPrefix = "Session stopped on request, Total Time = ";

// Asks the bench's session to stop when a given stage reaches a given progress, and notes how
// many reports the device and waits the waiter had seen by then.
class StoppingSink : public RecordingSink {
public:
    StoppingSink(SessionBench& bench, int stage, int position)
        : m_bench(bench), m_stopStage(stage), m_stopPosition(position) {}

    void StopNow() {
        m_eventsAtStop = static_cast<int>(m_events.size());
        m_reportsAtStop = m_bench.Device().Reports();
        m_waitsAtStop = m_bench.Waiter().Waits().size();
        m_bench.Session().RequestStop();
    }

    void Stage(int code) override {
        RecordingSink::Stage(code);
        m_stage = code;
    }
    void Progress(int position) override {
        RecordingSink::Progress(position);
        if (m_stage == m_stopStage && position == m_stopPosition && m_eventsAtStop < 0) {
            StopNow();
        }
    }

    int m_eventsAtStop = -1;  // events seen when the stop was requested; -1: not yet
    int m_reportsAtStop = 0;
    size_t m_waitsAtStop = 0;

private:
    SessionBench& m_bench;
    int m_stopStage;
    int m_stopPosition;
    int m_stage = -1;
};

struct StopCase {
    const char* name;
    const char* chip;
    int stage;  // -1: stopped before the session starts
    int position;
};

class SessionStop : public testing::TestWithParam<StopCase> {};

TEST_P(SessionStop, SendsNothingMoreAndEndsWithOneLineAndOneFailure) {
    const StopCase& c = GetParam();
    SessionBench bench(FindChipRow(c.chip));
    StoppingSink sink(bench, c.stage, c.position);
    bench.Session().SetSink(&sink);
    if (c.stage < 0) {
        sink.StopNow();
    }
    bench.Run();
    if (c.stage >= 0) {
        ASSERT_GE(sink.m_eventsAtStop, 0) << "the stop point was never reached";
    }

    const std::vector<SinkEvent>& events = sink.m_events;
    const auto tail = events.begin() + sink.m_eventsAtStop;
    ASSERT_EQ(events.end() - tail, 2) << "one line and one result after the stop";
    EXPECT_EQ(tail[0].kind, SinkEvent::kLog);
    EXPECT_EQ(tail[0].text.rfind(kStoppedPrefix, 0), 0u) << tail[0].text;
    EXPECT_EQ(tail[1].kind, SinkEvent::kResult);
    EXPECT_EQ(tail[1].value, 0);
    EXPECT_EQ(bench.Device().Reports(), sink.m_reportsAtStop) << "a report after the stop";
    EXPECT_EQ(bench.Waiter().Waits().size(), sink.m_waitsAtStop) << "a wait after the stop";
}

// The request stays until the front end clears it for its next session, which then runs whole.
TEST(SessionStopCleared, TheNextSessionRunsAsIfNothingHadBeenStopped) {
    SessionBench bench(FindChipRow("KR8M454"));
    bench.Session().RequestStop();
    bench.Session().ClearStop();
    bench.Run();
    EXPECT_EQ(bench.Results(), std::vector<int>{1});
    EXPECT_TRUE(bench.TotalTimeThenResultLast());
}

INSTANTIATE_TEST_SUITE_P(
    Points, SessionStop,
    testing::Values(StopCase{"BeforeTheSession", "KR8M454", -1, 0},
                    StopCase{"DuringTheEraseWait", "KR8M454", 0, 50},
                    StopCase{"DuringProgramming", "KR8M454", 1, 10},
                    StopCase{"PolledSetDuringProgramming", "KR8M360", 1, 10},
                    StopCase{"WideReportsDuringTheEraseWait", "KR32M60", 0, 50},
                    StopCase{"WideReportsDuringProgramming", "KR32M60", 1, 40},
                    StopCase{"OptionPageDuringProgramming", "KR8M396F", 1, 20}),
    [](const testing::TestParamInfo<StopCase>& param) { return std::string(param.param.name); });

}  // namespace
}  // namespace dorvel::test
