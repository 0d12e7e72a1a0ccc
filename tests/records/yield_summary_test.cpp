/*
 * Checks that SummarizeYield gives one YieldRow per station from a list of UnitRecord entries.
 * Each row holds the unit, pass and fail counts, the first-pass yield, and the most frequent
 * failing line with its count. Records come from Unit, and results are the kResult constants. The
 * test expects station a's row before station b's, which is the order their records arrive in.
 */
#include <gtest/gtest.h>

#include "records/yield_summary.h"

namespace dorvel {
namespace {

// Fills the fields the summary reads and keeps chip and firmware fixed. The failing line defaults
// to empty, for passes and started units.
UnitRecord Unit(const std::string& station, const std::string& serial, const char* result,
                const std::string& line = "") {
    UnitRecord record;
    record.chip = "KR32M3x";
    record.firmware = "fw.hex";
    record.station = station;
    record.serial = serial;
    record.result = result;
    record.failingLine = line;
    return record;
}

TEST(YieldSummary, CountsPerStationWithFirstPassYieldAndTheCommonFailingLine) {
    const std::vector<UnitRecord> records = {
        Unit("a", "01", kResultFailed, "Blank Check Failed!!"),
        Unit("a", "01", kResultPassed),  // the same unit again: passes, but not at first
        Unit("a", "02", kResultPassed),
        Unit("a", "03", kResultFailed, "Program Failed!!"),
        Unit("a", "04", kResultFailed, "Program Failed!!"),
        Unit("a", "05", kResultStarted),  // never finished: no result to count
        Unit("b", "", kResultPassed),
        Unit("b", "", kResultFailed, "Reset Failed!!"),
    };
    // For station a, passes and fails count finished records: 2 and 3, since the started 05 has no
    // result. First-pass yield looks at each serial's first result: 01 fails, 02 passes, 03 and 04
    // fail, so 1 of 4. Station b's records have no serial, and its expected 0.5 holds only if each
    // counts as its own unit.
    const std::vector<YieldRow> rows = SummarizeYield(records);
    ASSERT_EQ(rows.size(), 2u);
    EXPECT_EQ(rows[0].station, "a");
    EXPECT_EQ(rows[0].units, 5);
    EXPECT_EQ(rows[0].passed, 2);
    EXPECT_EQ(rows[0].failed, 3);
    EXPECT_DOUBLE_EQ(rows[0].firstPassYield, 1.0 / 4.0);
    // "Program Failed!!" comes up twice against one "Blank Check Failed!!", so it is the common
    // line.
    EXPECT_EQ(rows[0].commonFailingLine, "Program Failed!!");
    EXPECT_EQ(rows[0].commonFailingCount, 2);
    EXPECT_EQ(rows[1].station, "b");
    EXPECT_EQ(rows[1].units, 2);
    EXPECT_DOUBLE_EQ(rows[1].firstPassYield, 0.5);
    EXPECT_EQ(rows[1].commonFailingLine, "Reset Failed!!");
}

// A station with only started records gets no row at all, rather than a row whose yield would
// divide by zero.
TEST(YieldSummary, OnlyStartedUnitsGiveNoDivisionByZero) {
    const std::vector<YieldRow> rows = SummarizeYield({Unit("a", "01", kResultStarted)});
    EXPECT_TRUE(rows.empty());
}

}  // namespace
}  // namespace dorvel
