// The production report's figures: how a record counts (a stop or a refusal is no failure), the
// yield per group, the failure Pareto and the throughput of each station.

#include <gtest/gtest.h>

#include "records/failure_pareto.h"
#include "records/throughput.h"
#include "records/unit_outcome.h"
#include "records/yield_groups.h"

namespace dorvel {
namespace {

// Builds a record for station s1 with a fixed chip and firmware; it starts at 08:00 and lasts 10 s
// unless the caller says otherwise.
UnitRecord Unit(const std::string& port, const char* result, const std::string& line = "",
                const std::string& time = "2026-03-01T08:00:00.000Z", double seconds = 10.0) {
    UnitRecord record;
    record.timeUtc = time;
    record.station = "s1";
    record.port = port;
    record.chip = "KR32M7x";
    record.firmware = "fw.bin";
    record.result = result;
    record.failingLine = line;
    record.durationSeconds = seconds;
    return record;
}

// A failed result becomes kStopped for a stop note and kRefused for a "not programmed" or "Nothing
// programmed" line; an empty line or any other line stays kFailed, and a started record is
// kUnfinished.
TEST(UnitOutcome, StopsAndRefusalsAreToldFromFailures) {
    const struct {
        const char* result;
        const char* line;
        UnitOutcome outcome;
    } cases[] = {
        {kResultPassed, "", UnitOutcome::kPassed},
        {kResultFailed, "Program Failed!!", UnitOutcome::kFailed},
        {kResultFailed, "", UnitOutcome::kFailed},
        {kResultFailed, "Session stopped on request, Total Time = 1.2 sec", UnitOutcome::kStopped},
        {kResultFailed, kStationStoppedNote, UnitOutcome::kStopped},
        {kResultFailed, "not programmed: no record can be kept. disk full", UnitOutcome::kRefused},
        {kResultFailed, "Nothing programmed: the database is gone", UnitOutcome::kRefused},
        {kResultStarted, "", UnitOutcome::kUnfinished},
    };
    for (const auto& c : cases) {
        EXPECT_EQ(OutcomeOf(Unit("p", c.result, c.line)), c.outcome) << c.result << " " << c.line;
    }
}

TEST(UnitOutcome, RecordTimesReadAsSecondsAndOtherTextsAsNone) {
    // One day and 1.5 s after the epoch gives 86400 + 1.5 = 86401.5 seconds.
    EXPECT_DOUBLE_EQ(*SecondsOfRecordTime("1970-01-02T00:00:01.500Z"), 86401.5);
    for (const char* bad : {"", "2026-03-01", "yesterday", "2026-03-01 08:00:00.000Z"}) {
        EXPECT_FALSE(SecondsOfRecordTime(bad)) << bad;
    }
}

// A gang of three ports where port 2 fails one unit in two, and a stop and a refusal that say
// nothing of any port.
std::vector<UnitRecord> Gang() {
    // Per port: port 1 passes twice; port 2 fails once and passes once; port 3 has a pass, a stop,
    // a refusal and an unfinished start.
    return {
        Unit("1-1.1:1.0", kResultPassed),
        Unit("1-1.2:1.0", kResultFailed, "Program Failed!!"),
        Unit("1-1.3:1.0", kResultPassed),
        Unit("1-1.1:1.0", kResultPassed, "", "2026-03-01T09:10:00.000Z"),
        Unit("1-1.2:1.0", kResultPassed, "", "2026-03-01T09:10:00.000Z"),
        Unit("1-1.3:1.0", kResultFailed, "Session stopped on request, Total Time = 0.4 sec",
             "2026-03-01T09:10:00.000Z"),
        Unit("1-1.3:1.0", kResultFailed, "not programmed: no serial can be taken.",
             "2026-03-02T01:00:00.000Z"),
        Unit("1-1.3:1.0", kResultStarted, "", "2026-03-02T01:00:00.000Z"),
    };
}

// Yield is passed over passed plus failed: port 2 is 1 / 2 = 0.5. Port 3 counts three units, its
// unfinished start not among them, and 1 / 1 gives 1.0.
TEST(YieldGroups, PerPortTheFailingPortStandsOutAndStopsAreNoFailures) {
    const std::vector<GroupYield> rows = YieldBy(Gang(), {GroupBy::kPort});
    ASSERT_EQ(rows.size(), 3u);
    EXPECT_EQ(rows[0].values, std::vector<std::string>{"1-1.1:1.0"});
    EXPECT_DOUBLE_EQ(*rows[0].yield, 1.0);
    EXPECT_EQ(rows[1].failed, 1);
    EXPECT_DOUBLE_EQ(*rows[1].yield, 0.5);
    // Port 3 passed its one judged unit; its stop and its refusal are counted apart.
    EXPECT_EQ(rows[2].units, 3);
    EXPECT_EQ(rows[2].stopped, 1);
    EXPECT_EQ(rows[2].refused, 1);
    EXPECT_EQ(rows[2].failed, 0);
    EXPECT_DOUBLE_EQ(*rows[2].yield, 1.0);
}

// The hour buckets are 08, 09 and 01 the next day; the last holds only the refusal and the start,
// so it has no yield. Grouped by day and port, the first day gives three rows and the second day
// one, since only port 3 recorded anything then.
TEST(YieldGroups, ByHourAndDayAndByTwoGroupingsAtOnce) {
    const std::vector<GroupYield> hours = YieldBy(Gang(), {GroupBy::kHour});
    ASSERT_EQ(hours.size(), 3u);
    EXPECT_EQ(hours[0].values[0], "2026-03-01T08:00Z");
    EXPECT_EQ(hours[1].values[0], "2026-03-01T09:00Z");
    EXPECT_EQ(hours[2].values[0], "2026-03-02T01:00Z");
    // Only a refusal in that hour: no unit judged, no yield rather than a yield of 0.
    EXPECT_FALSE(hours[2].yield.has_value());

    const std::vector<GroupYield> days = YieldBy(Gang(), {GroupBy::kDay, GroupBy::kPort});
    ASSERT_EQ(days.size(), 4u);
    EXPECT_EQ(days[1].values, (std::vector<std::string>{"2026-03-01", "1-1.2:1.0"}));
    EXPECT_EQ(days[3].values, (std::vector<std::string>{"2026-03-02", "1-1.3:1.0"}));
}

// Ports sort part by part as numbers: 9 before 10, and 1-1.x before 1-2.x. "02" and "2" are equal
// as numbers, and "1-1.02" comes first.
TEST(YieldGroups, PortsStandInTheFixturesOrder) {
    std::vector<UnitRecord> records;
    for (const char* port : {"1-1.10:1.0", "1-1.2:1.0", "1-2.1:1.0", "1-1.9:1.0", "1-1.02:1.0"}) {
        records.push_back(Unit(port, kResultPassed));
    }
    std::vector<std::string> order;
    for (const GroupYield& row : YieldBy(records, {GroupBy::kPort})) {
        order.push_back(row.values[0]);
    }
    EXPECT_EQ(order, (std::vector<std::string>{"1-1.02:1.0", "1-1.2:1.0", "1-1.9:1.0", "1-1.10:1.0",
                                               "1-2.1:1.0"}));
}

// Every listed name maps to a grouping that maps back to the same name; "shift" maps to none.
TEST(YieldGroups, EveryNameTheUserGivesIsKnownAndOthersAreNot) {
    for (const std::string& name : GroupByNames()) {
        ASSERT_TRUE(GroupByNamed(name)) << name;
        EXPECT_EQ(GroupByName(*GroupByNamed(name)), name);
    }
    EXPECT_FALSE(GroupByNamed("shift"));
}

// Failures are Program Failed 2 and Data Verify 1, so their shares are 2/3 and then a cumulative
// 3/3 = 1.0. After the failures come stops, whose "Total Time" tails are cut so both become one
// line, and then the refusal.
TEST(FailurePareto, EveryLineCountedWithStopsAndRefusalsApart) {
    std::vector<UnitRecord> records = Gang();
    records.push_back(Unit("1-1.1:1.0", kResultFailed, "Data Verify Failed!!"));
    records.push_back(Unit("1-1.2:1.0", kResultFailed, "Program Failed!!"));
    records.push_back(
        Unit("1-1.1:1.0", kResultFailed, "Session stopped on request, Total Time = 2.9 sec"));
    const std::vector<ParetoRow> rows = FailurePareto(records);
    ASSERT_EQ(rows.size(), 4u);
    EXPECT_EQ(rows[0].kind, "failure");
    EXPECT_EQ(rows[0].line, "Program Failed!!");
    EXPECT_EQ(rows[0].count, 2);
    EXPECT_DOUBLE_EQ(rows[0].share, 2.0 / 3.0);
    EXPECT_EQ(rows[1].line, "Data Verify Failed!!");
    EXPECT_DOUBLE_EQ(rows[1].cumulative, 1.0);
    // Two stops of different lengths are one line.
    EXPECT_EQ(rows[2].kind, "stop");
    EXPECT_EQ(rows[2].line, "Session stopped on request");
    EXPECT_EQ(rows[2].count, 2);
    EXPECT_EQ(rows[3].kind, "refusal");
    EXPECT_EQ(rows[3].count, 1);
}

// The working time is 08:00 to 54 min 10 s later plus the 5 s unit after the break, which comes to
// 3255 s. Cycles are 1 to 10 and 5; the stop's 10 s is not counted. Sorted, that is 11 values, so
// the median rank 6 gives 5 and the p90 rank ceil(9.9) = 10 gives 9.
TEST(Throughput, UnitsPerWorkingHourWithoutBreaksAndCyclePercentiles) {
    std::vector<UnitRecord> records;
    // Ten units of 1 to 10 seconds, one starting every six minutes: the last ends at 54 min 10 s.
    for (int i = 0; i < 10; ++i) {
        char time[32];
        std::snprintf(time, sizeof time, "2026-03-01T08:%02d:00.000Z", i * 6);
        records.push_back(Unit("p", i % 2 ? kResultPassed : kResultFailed,
                               i % 2 ? "" : "Program Failed!!", time, 1.0 + i));
    }
    records.push_back(Unit("p", kResultFailed, kStationStoppedNote, "2026-03-01T12:00:00.000Z"));
    // A unit after a break of four hours: its own cycle counts, the break does not.
    records.push_back(Unit("p", kResultPassed, "", "2026-03-01T13:00:00.000Z", 5.0));
    const std::vector<StationThroughput> rows = ThroughputByStation(records);
    ASSERT_EQ(rows.size(), 1u);
    EXPECT_EQ(rows[0].units, 11);
    EXPECT_DOUBLE_EQ(rows[0].hours, (54 * 60 + 10 + 5) / 3600.0);
    EXPECT_DOUBLE_EQ(rows[0].unitsPerHour, 11 / rows[0].hours);
    EXPECT_DOUBLE_EQ(rows[0].cycleMedianSeconds, 5.0);
    EXPECT_DOUBLE_EQ(rows[0].cycleP90Seconds, 9.0);
}

// Rank is ceil(percent / 100 × n) in sorted order: {1, 2, 3, 4} at 90 gives ceil(3.6) = 4, the
// value 4. An empty list gives 0.
TEST(Throughput, PercentileByNearestRank) {
    const struct {
        std::vector<double> values;
        double percent;
        double expected;
    } cases[] = {
        {{}, 50, 0.0},           {{7}, 90, 7.0},          {{3, 1, 2}, 50, 2.0},
        {{1, 2, 3, 4}, 50, 2.0}, {{1, 2, 3, 4}, 90, 4.0}, {{5, 1}, 100, 5.0},
    };
    for (const auto& c : cases) {
        EXPECT_DOUBLE_EQ(Percentile(c.values, c.percent), c.expected) << c.percent;
    }
}

}  // namespace
}  // namespace dorvel
