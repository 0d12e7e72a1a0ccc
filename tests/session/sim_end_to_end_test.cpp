// Whole sessions against the simulator's boot-loader models (an implementation of the chips
// written apart from the session engine): every row programs with the stages, progress and log
// lines of its flow, and faults that the simulator injects end sessions the way the flows say.

#include <gtest/gtest.h>

#include <algorithm>
#include <memory>
#include <random>
#include <string>
#include <vector>

#include "command_lines.h"
#include "hid/hid_link.h"
#include "hid/recording_waiter.h"
#include "isp/boot_page.h"
#include "isp/chip_table.h"
#include "isp/isp_session.h"
#include "isp/session_dispatch.h"
#include "isp/session_params.h"
#include "row_expectations.h"
#include "session_bench.h"
#include "session_params_for.h"
#include "sim/simulated_bench.h"

namespace dorvel::test {
namespace {

// One session of `row` against a simulated bench built from SETTINGS.
class SimSession {
public:
    // The image is filled from an mt19937 seeded with `seed`, so two SimSessions of the same row,
    // variant and seed start from byte-identical images. SimFaults relies on this when it compares
    // a faulted run's flash against its clean run, since both use the default seed of 5.
    SimSession(int row, uint8_t variant, const std::string& settings, uint32_t seed = 5)
        : m_row(row), m_image(kSessionImageSize) {
        std::mt19937 random(seed);
        std::generate(m_image.begin(), m_image.end(),
                      [&] { return static_cast<uint8_t>(random()); });
        const TargetChip& chip = g_targetChips[row];
        // Only rows outside the 32-bit family get a version stamp. The stamp is the row's two
        // version ID bytes, a zero, then the variant, written at the offset VersionOffset gives
        // for family baseFamily + variant. For example, variant 1 of a row whose baseFamily is 8
        // is stamped at family 9's offset.
        if (chip.familyType != kFamily32Bit) {
            const uint8_t stamp[4] = {chip.versionId[0], chip.versionId[1], 0, variant};
            std::copy(
                stamp, stamp + 4,
                m_image.begin() + static_cast<long>(VersionOffset(row, chip.baseFamily + variant)));
        }
        // The copy is taken before the bench or the session sees the buffer, so a test can tell
        // afterwards whether either of them changed it.
        m_before = m_image;
        const sim::SimSettingsResult parsed = sim::ParseSimSettings(settings);
        // An unparsable settings string fails the test here, but construction carries on and hands
        // the bench whatever settings the parse returned.
        EXPECT_TRUE(parsed.Ok()) << parsed.error;
        // The bench keeps a raw pointer into m_image, so m_image must outlive it; m_image is
        // declared before m_bench and is destroyed after it.
        m_bench = std::make_unique<sim::SimulatedBench>(m_backend, row, m_image.data(),
                                                        m_image.size(), parsed.settings);
        m_link.SetExpectedReportSize(chip.reportSize);
        // The expected report size must be set before the device is looked up. m_found keeps the
        // lookup's return value, which the tests require to be 1.
        m_found = m_link.FindHidDevice(chip.vid, chip.pid);

        // The params point at this object's m_image and m_password, so they stay valid only as
        // long as this SimSession does.
        m_params = SessionParamsFor(row, m_image.data(), m_password);
        m_session.SetLink(&m_link);
        m_session.SetSink(&m_sink);
        m_session.SetBootPageSource(TestBootPageSource());
    }

    // Resetting the bench first tears it down ahead of every other member, including the session
    // and sink declared after it, which default destruction order would destroy first.
    ~SimSession() { m_bench.reset(); }

    void Run() { RunSession(m_session, m_params); }

    int Found() const { return m_found; }
    RecordingSink& Sink() { return m_sink; }
    // Returns the bench's state by value, so a test can keep the snapshot while the bench goes on
    // or is destroyed.
    sim::SimChipState Chip() const { return m_bench->State(); }
    const std::vector<uint8_t>& Image() const { return m_image; }
    const std::vector<uint8_t>& ImageBefore() const { return m_before; }

    // Collects the values of one kind of sink event in the order they were sent. For example, a
    // single successful result gives {1}.
    std::vector<int> Of(SinkEvent::Kind kind) const {
        std::vector<int> values;
        for (const SinkEvent& event : m_sink.m_events) {
            if (event.kind == kind) {
                values.push_back(event.value);
            }
        }
        return values;
    }
    std::vector<std::string> Logs() const {
        std::vector<std::string> logs;
        for (const SinkEvent& event : m_sink.m_events) {
            // `rfind(prefix, 0) == 0` is a starts-with test. Timing lines are dropped so the log
            // list can be compared exactly against fixed expectations; their place is checked by
            // EndsWithTotalTimeAndOneResult instead.
            if (event.kind == SinkEvent::kLog && event.text.rfind("Total Time = ", 0) != 0) {
                logs.push_back(event.text);
            }
        }
        return logs;
    }
    bool EndsWithTotalTimeAndOneResult() const {
        const auto& events = m_sink.m_events;
        // True only if there is exactly one result event, it is the last event, and the event just
        // before it starts with "Total Time = ". The size check of at least 2 guards the `size() -
        // 2` index.
        return Of(SinkEvent::kResult).size() == 1 && events.size() >= 2 &&
               events.back().kind == SinkEvent::kResult &&
               events[events.size() - 2].text.rfind("Total Time = ", 0) == 0;
    }

private:
    int m_row;
    RecordingWaiter m_waiter;
    sim::SimBackend m_backend;
    // Initialised from m_backend and m_waiter, which works only because both are declared above
    // m_link and so are constructed first.
    HidLink m_link{m_backend, &m_waiter};
    std::vector<uint8_t> m_image;
    std::vector<uint8_t> m_before;
    std::unique_ptr<sim::SimulatedBench> m_bench;
    int m_found = 0;
    uint8_t m_password[4] = {0x20, 0x26, 0x12, 0x31};
    SessionParams m_params;
    IspSession m_session;
    RecordingSink m_sink;
};

// The number of leading image bytes the host's verify covers: wordSumSpan on 32-bit rows,
// byteSumCount on every other row. The tests compare flash against the image only over this span.
int VerifiedSpan(int row, int family) {
    const FamilyParams& params = g_familyParams[family];
    return g_targetChips[row].familyType == kFamily32Bit ? params.wordSumSpan : params.byteSumCount;
}

class SimRowSuccess : public testing::TestWithParam<RowCase> {};

TEST_P(SimRowSuccess, ProgramsTheChipWithItsFlowsMessages) {
    const RowCase& rowCase = GetParam();
    SimSession run(rowCase.row, rowCase.variant, "");
    ASSERT_EQ(run.Found(), 1);
    run.Run();
    // baseFamily + variant selects the family record whose programBlocks the expected progress is
    // built from.
    const int family = g_targetChips[rowCase.row].baseFamily + rowCase.variant;
    EXPECT_EQ(run.Of(SinkEvent::kResult), std::vector<int>{1});
    EXPECT_TRUE(run.EndsWithTotalTimeAndOneResult());
    // The image's own options match the chip's: nothing to ask the operator.
    EXPECT_TRUE(run.Of(SinkEvent::kQuestion).empty());
    // The expected logs are the row's header followed by that row's own lines, with timing lines
    // already excluded by Logs().
    std::vector<std::string> logs{Header(rowCase.row)};
    logs.insert(logs.end(), rowCase.logs.begin(), rowCase.logs.end());
    EXPECT_EQ(run.Logs(), logs);
    EXPECT_EQ(run.Of(SinkEvent::kStage), ExpectedStages(rowCase));
    EXPECT_EQ(run.Of(SinkEvent::kProgress),
              ExpectedProgress(rowCase, g_familyParams[family].programBlocks));
    const sim::SimChipState chip = run.Chip();
    const int span = VerifiedSpan(rowCase.row, family);
    // Only the verified span is compared, so flash bytes beyond it may differ without failing the
    // test.
    EXPECT_TRUE(std::equal(chip.flash.begin(), chip.flash.begin() + span, run.Image().begin()));
    EXPECT_EQ(chip.userModeReturns, 1);
}

// Each case is named from its row and variant, for example Row8Variant1.
INSTANTIATE_TEST_SUITE_P(EveryRow, SimRowSuccess, testing::ValuesIn(kRowCases),
                         [](const testing::TestParamInfo<RowCase>& param) {
                             return "Row" + std::to_string(param.param.row) + "Variant" +
                                    std::to_string(param.param.variant);
                         });

// Faults the simulator injects, aimed at every report the clean run sent and at a sample of the
// reports it got: whatever happens, one result, and success only on a chip that a clean run
// would leave the same way.
struct SimFaultFlow {
    int row;
    uint8_t variant;
};

class SimFaults : public testing::TestWithParam<SimFaultFlow> {};

// Every report the clean run sent gets a send-failure and an unplug setting, numbered from 1. Runs
// of data reports are thinned to their first and last reports. For example, the kinds cmd, data,
// data, data, cmd give indices 1, 2, 4 and 5, which makes eight settings.
std::vector<std::string> FaultSettings(const sim::SimChipState& clean) {
    std::vector<std::string> faultSettings;
    const auto& reports = clean.reports;
    for (size_t i = 0; i < reports.size(); ++i) {
        const bool data = reports[i].kind == sim::ReportKind::kData;
        // The checks for i == 0 and for the last index come first and short-circuit, so reports[i
        // - 1] and reports[i + 1] are never read out of range.
        const bool edge = i == 0 || i + 1 == reports.size() ||
                          reports[i - 1].kind != sim::ReportKind::kData ||
                          reports[i + 1].kind != sim::ReportKind::kData;
        if (data && !edge) {
            continue;
        }
        const std::string n = std::to_string(i + 1);
        faultSettings.push_back("fail-send=write@" + n);
        faultSettings.push_back("unplug=write@" + n);
    }
    for (int n = 1; n <= clean.reportsGot; ++n) {
        // Read failures cover the first 40 reads, the last 20 and every 97th read in between. With
        // 200 reads this gives 1–40, 181–200 and 97, for 61 settings; 194 falls inside the last
        // 20.
        if (n <= 40 || n + 20 > clean.reportsGot || n % 97 == 0) {
            faultSettings.push_back("fail-read=read@" + std::to_string(n));
        }
    }
    return faultSettings;
}

TEST_P(SimFaults, EndInOneResultAndNeverInAFalseSuccess) {
    const SimFaultFlow flow = GetParam();
    SimSession clean(flow.row, flow.variant, "");
    clean.Run();
    ASSERT_EQ(clean.Of(SinkEvent::kResult), std::vector<int>{1});
    const sim::SimChipState cleanChip = clean.Chip();
    // The span comes from the family the simulator settled on in the clean run, not from the row
    // table.
    const int span = VerifiedSpan(flow.row, cleanChip.family);
    for (const std::string& settings : FaultSettings(cleanChip)) {
        SCOPED_TRACE(settings);
        SimSession run(flow.row, flow.variant, settings);
        run.Run();
        // ASSERT ends the whole loop at the first fault setting whose run does not finish with the
        // total-time line and one result.
        ASSERT_TRUE(run.EndsWithTotalTimeAndOneResult());
        EXPECT_EQ(run.Image(), run.ImageBefore());
        // A failing result is acceptable. A success must leave the chip as the clean run did: the
        // same flash over the span, one return to user mode and the same number of security
        // writes.
        if (run.Of(SinkEvent::kResult)[0] == 1) {
            const sim::SimChipState chip = run.Chip();
            EXPECT_TRUE(
                std::equal(chip.flash.begin(), chip.flash.begin() + span, cleanChip.flash.begin()));
            EXPECT_EQ(chip.userModeReturns, 1);
            EXPECT_EQ(chip.securityWrites, cleanChip.securityWrites);
        }
    }
}

INSTANTIATE_TEST_SUITE_P(Flows, SimFaults,
                         testing::Values(SimFaultFlow{0, 0}, SimFaultFlow{6, 0}, SimFaultFlow{8, 1},
                                         SimFaultFlow{9, 0}, SimFaultFlow{13, 0},
                                         SimFaultFlow{15, 0}, SimFaultFlow{16, 0}),
                         [](const testing::TestParamInfo<SimFaultFlow>& param) {
                             return "Row" + std::to_string(param.param.row) + "Variant" +
                                    std::to_string(param.param.variant);
                         });

// Command faults that end a flow with a line of their own: a refusal or endless busy answer of a
// command whose status the host checks, and a wrong header on any answered command.
struct CommandFault {
    // The row, the simulator settings that inject the fault, and the log line the session must end
    // with.
    int row;
    const char* settings;
    const char* lastLine;
};

TEST(SimFaults, CommandFaultsEndWithTheCommandsLine) {
    const CommandFault cases[] = {
        {0, "refuse=0x02", "Command Response :Compare ISP Password (0x02) Failed!!"},
        {0, "refuse=0x03", "Command Response :Set Encryption Algorithm (0x03) Failed!!"},
        {0, "busy-forever=0x05", "Command Response :Enable Program (0x05) Failed!!"},
        {2, "refuse=0x06@2", "Command Response :Get Check Sum (0x06) Failed!!"},
        {1, "refuse=0x08.1", "Command Response :Set Code Option (0x08) Failed!!"},
        {4, "bad-header=0x09", "Command Header :Get Code Option (0x09) Failed!!"},
        {6, "refuse=0x22", "Command Response :Compare ISP Password (0x22) Failed!!"},
        {6, "busy-forever=0x26", "Command Response :Get Check Sum (0x26) Failed!!"},
        {6, "bad-header=0x29", "Command Header :Get Code Option (0x29) Failed!!"},
        {6, "refuse=0x28", "Command Response :Set Code Option (0x28) Failed!!"},
        {9, "refuse=0x05", "Command Response :Enable Program (0x05) Failed!!"},
        {9, "refuse=0x04", "Blank Check Failed!!"},
        {14, "bad-header=0x01", "Command Header :Get Firmware Version (0x01) Failed!!"},
        {12, "refuse=0x06@3", "Command Response :Get Check Sum (0x06) Failed!!"},
        {12, "bad-header=0x09.3", "Command Header :Get Code Option (0x09) Failed!!"},
        {16, "refuse=0x02", "Command Response :Compare ISP Password (0x02) Failed!!"},
        {16, "bad-header=0x09@2", "Command Header :Get Code Option (0x09) Failed!!"},
        {15, "refuse=0x05@2", "Command Response :Enable Program (0x05) Failed!!"},
        {8, "unplug=0x07", "Reset Failed!!"},
    };
    for (const CommandFault& each : cases) {
        SCOPED_TRACE(std::string(g_targetChips[each.row].name) + " " + each.settings);
        // Every case runs variant 0 and the default image seed.
        SimSession run(each.row, 0, each.settings);
        run.Run();
        EXPECT_EQ(run.Of(SinkEvent::kResult), std::vector<int>{0});
        // ASSERT guards the `back()` call on the next line, which must not be made on an empty
        // list.
        ASSERT_FALSE(run.Logs().empty());
        EXPECT_EQ(run.Logs().back(), each.lastLine);
    }
}

TEST(SimFaults, TheXtalChecksFailedReadGoesOn) {
    // The run must still end in success, and its logs must include the Line("Command In :", 0x09)
    // entry.
    SimSession run(0, 0, "fail-read=0x09");
    run.Run();
    EXPECT_EQ(run.Of(SinkEvent::kResult), std::vector<int>{1});
    const std::vector<std::string> logs = run.Logs();
    EXPECT_NE(std::find(logs.begin(), logs.end(), Line("Command In :", 0x09)), logs.end());
}

}  // namespace
}  // namespace dorvel::test
