// The scripted device must fail loudly when the code under test leaves the script, or the
// command tests that rely on it would pass on reports nobody checked.

#include <gmock/gmock.h>
#include <gtest/gtest.h>

#include "scripted_link.h"

namespace dorvel {
namespace {

using ::testing::ElementsAre;
using ::testing::HasSubstr;
using ::testing::IsEmpty;
using Step = sim::ScriptedDevice::Step;
using test::Bytes;

// The script wants a set of 01 AA 55 00 and then a get. A wrong set sent twice and two reads leave
// three noted errors, and every call counts whether or not it was refused.
TEST(ScriptedDevice, NotesReportsThatLeaveTheScript) {
    test::ScriptedLink link(8);
    ASSERT_EQ(link.Found(), 1);
    sim::ScriptedDevice& device = link.Device();
    device.Then({Step::Set(Bytes("01 AA 55 00")), Step::Get(Bytes("01 AA"))});

    const std::vector<uint8_t> wrong = Bytes("01 AA 55 01");
    EXPECT_TRUE(link.Link().SetFeatureReport(wrong.data(), 4, 0));  // accepted, but noted
    EXPECT_FALSE(link.Link().SetFeatureReport(wrong.data(), 4, 0)) << "a get was due";
    uint8_t answer[8] = {9, 9, 9, 9, 9, 9, 9, 9};
    // The scripted answer is two bytes, yet all eight are checked: the six trailing 9s must come
    // back as zero.
    EXPECT_TRUE(link.Link().GetFeatureReport(answer, 8, 0));
    EXPECT_THAT(answer, ElementsAre(0x01, 0xAA, 0, 0, 0, 0, 0, 0));
    EXPECT_FALSE(link.Link().GetFeatureReport(answer, 8, 0)) << "the script has ended";

    const std::vector<std::string> errors = device.Errors();
    ASSERT_EQ(errors.size(), 3u);
    EXPECT_THAT(errors[0], HasSubstr("expected 01 AA 55 00, got 01 AA 55 01"));
    EXPECT_THAT(errors[1], HasSubstr("expects a get"));
    EXPECT_THAT(errors[2], HasSubstr("script has ended"));
    EXPECT_EQ(device.SetCount(), 2);
    EXPECT_EQ(device.GetCount(), 2);
    EXPECT_EQ(device.StepsLeft(), 0);
}

// Times(2) serves the same get twice before FailGet makes the third read fail, and a scripted
// failure is not noted as an error.
TEST(ScriptedDevice, RepeatsAnswersAndTimesReports) {
    test::ScriptedLink link(64);
    ASSERT_EQ(link.Found(), 1);
    sim::ScriptedDevice& device = link.Device();
    device.Then({Step::AnySet(), Step::Get(Bytes("F0")).Times(2), Step::FailGet()});

    // Only the first of 64 bytes is set, and the timeline entry shows the first four bytes of the
    // write.
    const uint8_t request[64] = {0x2A};
    ASSERT_TRUE(link.Link().SetFeatureReport(request, 64, 0));
    uint8_t answer[64] = {};
    // The link's delay appears as "wait 10" and the waiter's sleep as "sleep 3", each between the
    // reads it separates.
    link.Link().PreciseDelay(10);
    EXPECT_TRUE(link.Link().GetFeatureReport(answer, 64, 0));
    link.Waiter().Sleep(3);
    EXPECT_TRUE(link.Link().GetFeatureReport(answer, 64, 0));
    EXPECT_FALSE(link.Link().GetFeatureReport(answer, 64, 0));

    EXPECT_THAT(device.Errors(), IsEmpty());
    EXPECT_THAT(device.Timeline(),
                ElementsAre("W 2A 00 00 00", "wait 10", "R", "sleep 3", "R", "R!"));
    const std::vector<sim::ScriptedDevice::Record> records = device.Records();
    // Four records: the set, the two answered gets and the failed get; the delays appear only in
    // the timeline.
    ASSERT_EQ(records.size(), 4u);
    EXPECT_EQ(records[1].atMs - records[0].atMs, 20.0);
    EXPECT_EQ(records[1].payload.size(), 64u);
    // The failed get is still recorded, with an empty payload.
    EXPECT_TRUE(records[3].payload.empty());
}

}  // namespace
}  // namespace dorvel
