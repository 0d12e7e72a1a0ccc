// The waits each flow asks for itself (erase steps, block waits, settle times) and the status
// poll's limit, read from the recording waiter rather than a clock.

#include <gtest/gtest.h>

#include <utility>
#include <vector>

#include "isp/chip_table.h"
#include "session_bench.h"

namespace dorvel::test {
namespace {

using Runs = std::vector<std::pair<int, int>>;  // (ms, how many in a row)

// Merges runs of equal waits into (ms, count) pairs, for example {17, 17, 1} becomes {(17, 2), (1,
// 1)}. Equal waits that are not adjacent stay separate, and an empty list gives no runs.
Runs Compress(const std::vector<int>& waits) {
    Runs runs;
    for (const int ms : waits) {
        if (!runs.empty() && runs.back().first == ms) {
            ++runs.back().second;
        } else {
            runs.emplace_back(ms, 1);
        }
    }
    return runs;
}

struct WaitCase {
    const char* name;
    int row;
    uint8_t variant;
    bool settle8051;  // image asks for option bit 0 that the chip does not have yet
    Runs waits;
};

class FlowWaits : public testing::TestWithParam<WaitCase> {};

TEST_P(FlowWaits, AreExactlyTheFlowsOwn) {
    const WaitCase& waitCase = GetParam();
    SessionBench bench(waitCase.row);
    if (waitCase.variant != 0) {
        bench.Device().m_version[3] = waitCase.variant;
        // As in the row tests, a variant is written into version byte 3 and stamped into the image
        // with its family.
        bench.StampImage(bench.Device().m_version,
                         g_targetChips[waitCase.row].baseFamily + waitCase.variant);
    }
    // Only row 16 depends on bit 0 of image byte 0x3FFF. The bit is set or cleared as the case
    // asks, and the snapshot is taken after the edit.
    if (waitCase.row == 16) {
        bench.Image()[0x3FFF] = static_cast<uint8_t>(
            waitCase.settle8051 ? bench.Image()[0x3FFF] | 1 : bench.Image()[0x3FFF] & ~1);
        bench.SnapshotImage();
    }
    bench.Run();
    EXPECT_EQ(bench.Results(), std::vector<int>{1});
    // Runs are matched exactly, in order. For example, KR8M631 must wait 17 ms 100 times and then
    // 1 ms 2046 times.
    EXPECT_EQ(Compress(bench.BusyWaits()), waitCase.waits);
}

// The two KR8M879 cases differ only in the one 3300 ms wait that comes before the same 208 block
// waits of 16 ms.
INSTANTIATE_TEST_SUITE_P(
    Rows, FlowWaits,
    testing::Values(
        WaitCase{"KR8M631", 0, 0, false, {{17, 100}, {1, 2046}}},
        WaitCase{"KR8M338", 2, 0, false, {{30, 100}, {1, 2558}}},
        WaitCase{"KR8M734", 6, 0, false, {{38, 100}, {1, 3711}}},
        WaitCase{"KR8M396DPage", 8, 1, false, {{11, 100}, {1, 830}, {11, 10}, {1, 64}}},
        WaitCase{"KR8M396F", 15, 0, false, {{1, 831}}},
        WaitCase{"KR32M31RepeatTwo", 9, 0, false, {{11, 200}, {1, 1024}}},
        WaitCase{"KR32M51", 10, 0, false, {{11, 100}, {1, 512}}},
        WaitCase{"KR32M82", 13, 0, false, {{20, 1}, {8, 480}}},
        WaitCase{"KR32M32B", 14, 0, false, {{20, 1}, {8, 1024}}},
        WaitCase{"KR32M40RepeatZero", 17, 0, false, {{1, 2048}}},
        WaitCase{"KR32M60", 18, 0, false, {{1, 4096}}},
        WaitCase{"KR8M864BDoubleBlockWait", 12, 0, false, {{17, 100}, {2, 472}, {17, 10}, {1, 8}}},
        WaitCase{"KR8M879Settles", 16, 0, true, {{3300, 1}, {16, 208}}},
        WaitCase{"KR8M879", 16, 0, false, {{16, 208}}}),
    [](const testing::TestParamInfo<WaitCase>& param) { return std::string(param.param.name); });

// Counts the busy answers the device gave to one command code.
int BusyAnswers(const std::vector<ReportNote>& notes, uint8_t code) {
    int count = 0;
    for (const ReportNote& note : notes) {
        count += note.role == Role::kBusy && note.code == code ? 1 : 0;
    }
    return count;
}

// Row 6 answers busy 49 times to the version command and then gives a real answer, which still
// succeeds.
TEST(StatusPoll, FortyNineBusyAnswersStillSucceed) {
    SessionBench bench(6);
    bench.Device().m_busyPolls = 49;
    bench.Run();
    EXPECT_EQ(bench.Results(), std::vector<int>{1});
    EXPECT_EQ(BusyAnswers(bench.Device().m_notes, 0x21), 49);
    // The poll count left behind equals the busy answers to the last polled command.
    EXPECT_EQ(bench.Session().m_command.m_pollCount, 49);
}

// The 50th busy answer makes the poll give up, so the session fails.
TEST(StatusPoll, GivesUpAfterFiftyBusyAnswers) {
    SessionBench bench(6);
    bench.Device().m_busyPolls = 50;
    bench.Run();
    EXPECT_EQ(bench.Results(), std::vector<int>{0});
    // Enter ISP Mode checks only the header, which the busy answer echoes; the version read
    // needs a real answer.
    EXPECT_EQ(bench.LastLog(), "Command Response :Get Firmware Version (0x21) Failed!!");
    EXPECT_EQ(BusyAnswers(bench.Device().m_notes, 0x20), 50);
    EXPECT_EQ(BusyAnswers(bench.Device().m_notes, 0x21), 50);
    // Both commands received 50 busy answers, yet the count is 50 and not 100, so the count starts
    // again for each command.
    EXPECT_EQ(bench.Session().m_command.m_pollCount, 50);
}

}  // namespace
}  // namespace dorvel::test
