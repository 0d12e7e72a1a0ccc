// --from and --to: the times a user writes, turned into the records' UTC text, which the stores
// compare as text. A time that is not understood must be refused, never compared as it is.

#include <gtest/gtest.h>

#include <string>

#include "records/unit_record.h"

namespace dorvel {
namespace {

struct TimeCase {
    const char* name;
    std::string given;
    std::string utc;  // empty: refused
};

class UserTimes : public testing::TestWithParam<TimeCase> {};

TEST_P(UserTimes, BecomeTheRecordsUtcTextOrAreRefused) {
    EXPECT_EQ(UtcTextOfUserTime(GetParam().given), GetParam().utc) << GetParam().given;
}

INSTANTIATE_TEST_SUITE_P(
    Records, UserTimes,
    testing::Values(
        TimeCase{"Date", "2026-03-01", "2026-03-01T00:00:00.000Z"},
        TimeCase{"DateAndMinutes", "2026-03-01T08:00", "2026-03-01T08:00:00.000Z"},
        TimeCase{"SpaceForT", "2026-03-01 08:00", "2026-03-01T08:00:00.000Z"},
        TimeCase{"Seconds", "2026-03-01T08:00:30", "2026-03-01T08:00:30.000Z"},
        TimeCase{"Fraction", "2026-03-01T08:00:30.25Z", "2026-03-01T08:00:30.250Z"},
        TimeCase{"Zulu", "2026-12-13T07:42Z", "2026-12-13T07:42:00.000Z"},
        TimeCase{"OffsetEast", "2026-12-13T07:42+01:00", "2026-12-13T06:42:00.000Z"},
        TimeCase{"OffsetWestAcrossMidnight", "2026-12-13T22:30-0500", "2026-12-14T03:30:00.000Z"},
        TimeCase{"OffsetAcrossTheYear", "2027-01-01T00:15+02:00", "2026-12-31T22:15:00.000Z"},
        TimeCase{"LeapDay", "2028-02-29", "2028-02-29T00:00:00.000Z"},
        TimeCase{"Yesterday", "yesterday", ""}, TimeCase{"NoLeapDay", "2026-02-29", ""},
        TimeCase{"MonthThirteen", "2026-13-01", ""},
        TimeCase{"HourTwentyFour", "2026-03-01T24:00", ""}, TimeCase{"DayFirst", "01-03-2026", ""},
        TimeCase{"HourOnly", "2026-03-01T08", ""},
        TimeCase{"TrailingText", "2026-03-01T08:00 tomorrow", ""},
        TimeCase{"BadOffset", "2026-03-01T08:00+1", ""}, TimeCase{"Empty", "", ""}),
    [](const testing::TestParamInfo<TimeCase>& row) { return std::string(row.param.name); });

}  // namespace
}  // namespace dorvel
