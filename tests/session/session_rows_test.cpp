// Every chip row programs its image end to end, with the stage, progress and log sequence its flow
// gives and the device left holding the image.

#include <gtest/gtest.h>

#include <cstdio>
#include <string>
#include <vector>

#include "isp/chip_table.h"
#include "session_bench.h"

namespace dorvel::test {
namespace {

enum class Shape {
    kErase100,      // erase stage with its 100 steps, program stage to 100
    kOptionPage95,  // erase stage (row 8) or its opening only, program stage capped at 95
    kProgramOnly100,
    kProgramOnly95,  // KR8M879: no erase stage at all
};

struct RowCase {
    int row;
    uint8_t variant;
    Shape shape;
    bool erases;
    std::vector<std::string> logs;  // after the header line
};

const char* const kErased[] = {"Chip Erase OK!!", "Blank Check OK!!"};

std::vector<std::string> Lines(std::initializer_list<const char*> lines) {
    return {lines.begin(), lines.end()};
}

const std::vector<std::string> kCommonLogs =
    Lines({"Chip Erase OK!!", "Blank Check OK!!", "Program OK!!", "Data Verify OK!!"});
const std::vector<std::string> k32BitEraseLogs =
    Lines({"Blank Check OK!!", "Program OK!!", "Data Verify OK!!"});
const std::vector<std::string> k32BitLogs = Lines({"Program OK!!", "Data Verify OK!!"});

const RowCase kRowCases[] = {
    {0, 0, Shape::kErase100, true, kCommonLogs},
    {0, 1, Shape::kErase100, true, kCommonLogs},
    {1, 0, Shape::kErase100, true, kCommonLogs},
    {1, 1, Shape::kErase100, true, kCommonLogs},
    {2, 0, Shape::kErase100, true, kCommonLogs},
    {3, 0, Shape::kErase100, true, kCommonLogs},
    {4, 0, Shape::kErase100, true, kCommonLogs},
    {5, 0, Shape::kErase100, true, kCommonLogs},
    {6, 0, Shape::kErase100, true, kCommonLogs},
    {7, 0, Shape::kErase100, true, kCommonLogs},
    {8, 0, Shape::kErase100, true, kCommonLogs},
    {8, 1, Shape::kOptionPage95, true,
     Lines({"Chip Erase OK!!", "Blank Check OK!!", "Program OK!!",
            "Security bit is disable. Code Option will be updated!!",
            "Code Option Blank Check OK!!", "Code Option Data Verify OK!!", "Data Verify OK!!"})},
    {9, 0, Shape::kErase100, true, k32BitEraseLogs},
    {10, 0, Shape::kErase100, true, k32BitEraseLogs},
    {11, 0, Shape::kErase100, true, k32BitEraseLogs},
    {12, 0, Shape::kOptionPage95, true,
     Lines({"Chip Erase OK!!", "Blank Check OK!!", "Program OK!!",
            "Security bit is disable. Code Option will be updated!!",
            "Code Option Blank Check OK!!", "Code Option Data Verify OK!!", "Data Verify OK!!"})},
    {13, 0, Shape::kProgramOnly100, false, k32BitLogs},
    {14, 0, Shape::kProgramOnly100, false, k32BitLogs},
    {15, 0, Shape::kOptionPage95, false,
     Lines({"Program OK!!", "Security bit is disable. Code Option will be updated!!",
            "Code Option Data Verify OK!!", "Data Verify OK!!"})},
    {16, 0, Shape::kProgramOnly95, false,
     Lines({"Code Option Data Verify OK!!", "Program OK!!", "Data Verify OK!!"})},
    {17, 0, Shape::kErase100, true, k32BitEraseLogs},
    {18, 0, Shape::kErase100, true, k32BitEraseLogs},
    {19, 0, Shape::kOptionPage95, false,
     Lines({"Program OK!!", "Security bit is disable. Code Option will be updated!!",
            "Code Option Data Verify OK!!", "Data Verify OK!!"})},
};

std::vector<int> ExpectedProgress(const RowCase& rowCase, int blocks) {
    std::vector<int> positions{0};
    const bool eraseStage = rowCase.shape == Shape::kErase100 ||
                            (rowCase.shape == Shape::kOptionPage95 && rowCase.erases);
    if (eraseStage) {
        for (int p = 1; p <= 100; ++p) {
            positions.push_back(p);
        }
    }
    if (rowCase.shape == Shape::kOptionPage95 || rowCase.shape == Shape::kErase100) {
        positions.push_back(0);  // the program stage opens at 0
    }
    const int scale =
        rowCase.shape == Shape::kOptionPage95 || rowCase.shape == Shape::kProgramOnly95 ? 95 : 100;
    for (int i = 0; i < blocks; ++i) {
        positions.push_back(scale * i / blocks + 1);
    }
    positions.push_back(100);
    return positions;
}

std::vector<int> ExpectedStages(const RowCase& rowCase) {
    if (rowCase.shape == Shape::kProgramOnly100 || rowCase.shape == Shape::kProgramOnly95) {
        return {1};
    }
    return {0, 1};
}

std::string Header(int row) {
    char text[64];
    std::snprintf(text, sizeof text, "----VID: %.4X  PID: %.4X-----  No. 000",
                  static_cast<unsigned>(g_targetChips[row].vid),
                  static_cast<unsigned>(g_targetChips[row].pid));
    return text;
}

class RowSuccess : public testing::TestWithParam<RowCase> {};

TEST_P(RowSuccess, ProgramsTheImageWithItsStagesProgressAndLog) {
    const RowCase& rowCase = GetParam();
    SessionBench bench(rowCase.row);
    const TargetChip& chip = g_targetChips[rowCase.row];
    const bool is32Bit = chip.familyType == kFamily32Bit;
    const int family = chip.baseFamily + rowCase.variant;
    if (rowCase.variant != 0) {
        bench.Device().m_version[3] = rowCase.variant;
        bench.StampImage(bench.Device().m_version, family);
    }

    bench.Run();

    const FamilyParams& params = g_familyParams[family];
    EXPECT_EQ(bench.Results(), std::vector<int>{1});
    EXPECT_TRUE(bench.TotalTimeThenResultLast());
    EXPECT_EQ(chip.activeFamily, family);
    std::vector<std::string> logs{Header(rowCase.row)};
    logs.insert(logs.end(), rowCase.logs.begin(), rowCase.logs.end());
    EXPECT_EQ(bench.Logs(), logs);
    EXPECT_EQ(bench.Stages(), ExpectedStages(rowCase));
    EXPECT_EQ(bench.Progress(), ExpectedProgress(rowCase, params.programBlocks));
    EXPECT_TRUE(bench.Questions().empty());

    const int verified = is32Bit ? params.wordSumSpan : params.byteSumCount;
    const std::vector<uint8_t>& flash = bench.Device().m_flash;
    EXPECT_TRUE(std::equal(flash.begin(), flash.begin() + verified, bench.Image()));
    EXPECT_EQ(bench.Device().m_userModeReturns, 1);
    EXPECT_EQ(bench.Device().m_erases, rowCase.erases ? 1 : 0);
    EXPECT_TRUE(bench.GuardsIntact());

    char total[64];
    std::snprintf(total, sizeof total, "Total Time = %.1f sec",
                  static_cast<double>(bench.Waiter().TotalMs()) / 1000.0);
    EXPECT_EQ(bench.Sink().m_events[bench.Sink().m_events.size() - 2].text, total);
}

INSTANTIATE_TEST_SUITE_P(EveryRow, RowSuccess, testing::ValuesIn(kRowCases),
                         [](const testing::TestParamInfo<RowCase>& param) {
                             return "Row" + std::to_string(param.param.row) + "Variant" +
                                    std::to_string(param.param.variant);
                         });

}  // namespace
}  // namespace dorvel::test
