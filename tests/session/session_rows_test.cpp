// Every chip row programs its image end to end, with the stage, progress and log sequence its flow
// gives and the device left holding the image.

#include <gtest/gtest.h>

#include <cstdio>
#include <string>
#include <vector>

#include "isp/chip_table.h"
#include "row_expectations.h"
#include "session_bench.h"

namespace dorvel::test {
namespace {

// Each instance runs one RowCase taken from kRowCases.
class RowSuccess : public testing::TestWithParam<RowCase> {};

TEST_P(RowSuccess, ProgramsTheImageWithItsStagesProgressAndLog) {
    const RowCase& rowCase = GetParam();
    SessionBench bench(rowCase.row);
    const TargetChip& chip = g_targetChips[rowCase.row];
    const bool is32Bit = chip.familyType == kFamily32Bit;
    const int family = chip.baseFamily + rowCase.variant;
    // For a variant, version byte 3 is set and the image is stamped with that version and the
    // family baseFamily + variant, which the session must then adopt as activeFamily.
    if (rowCase.variant != 0) {
        bench.Device().m_version[3] = rowCase.variant;
        bench.StampImage(bench.Device().m_version, family);
    }

    bench.Run();

    const FamilyParams& params = g_familyParams[family];
    EXPECT_EQ(bench.Results(), std::vector<int>{1});
    EXPECT_TRUE(bench.TotalTimeThenResultLast());
    EXPECT_EQ(bench.Session().m_chip.activeFamily, family);
    // The expected log is the row's header followed by the lines listed in its case.
    std::vector<std::string> logs{Header(rowCase.row)};
    logs.insert(logs.end(), rowCase.logs.begin(), rowCase.logs.end());
    EXPECT_EQ(bench.Logs(), logs);
    EXPECT_EQ(bench.Stages(), ExpectedStages(rowCase));
    EXPECT_EQ(bench.Progress(), ExpectedProgress(rowCase, params.programBlocks));
    EXPECT_TRUE(bench.Questions().empty());

    // Only the checked prefix of flash is compared: wordSumSpan bytes for 32-bit chips,
    // byteSumCount for the others.
    const int verified = is32Bit ? params.wordSumSpan : params.byteSumCount;
    const std::vector<uint8_t>& flash = bench.Device().m_flash;
    EXPECT_TRUE(std::equal(flash.begin(), flash.begin() + verified, bench.Image()));
    EXPECT_EQ(bench.Device().m_userModeReturns, 1);
    // An erase is expected only when the row case says so.
    EXPECT_EQ(bench.Device().m_erases, rowCase.erases ? 1 : 0);
    EXPECT_TRUE(bench.GuardsIntact());

    char total[64];
    // This builds the same text from the waiter's virtual milliseconds, for example 2500 ms gives
    // "Total Time = 2.5 sec". It must sit second to last, just before the result.
    std::snprintf(total, sizeof total, "Total Time = %.1f sec",
                  static_cast<double>(bench.Waiter().TotalMs()) / 1000.0);
    EXPECT_EQ(bench.Sink().m_events[bench.Sink().m_events.size() - 2].text, total);
}

INSTANTIATE_TEST_SUITE_P(EveryRow, RowSuccess, testing::ValuesIn(kRowCases),
                         [](const testing::TestParamInfo<RowCase>& param) {
                             // Test names read like "Row3Variant0".
                             return "Row" + std::to_string(param.param.row) + "Variant" +
                                    std::to_string(param.param.variant);
                         });

}  // namespace
}  // namespace dorvel::test
