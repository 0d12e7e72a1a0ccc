// The reporting helpers, the sums and the dispatcher's promise: one total-time line, then exactly
// one result, whatever happened before.

#include <gtest/gtest.h>

#include <cerrno>
#include <stdexcept>
#include <string>
#include <vector>

#include "hid/hid_backend.h"
#include "hid/hid_link.h"
#include "hid/recording_waiter.h"
#include "isp/chip_table.h"
#include "isp/isp_session.h"
#include "isp/session_dispatch.h"
#include "isp/session_params.h"
#include "isp/session_report.h"
#include "isp/session_util.h"
#include "session_bench.h"

namespace dorvel::test {
namespace {

struct ReportCase {
    int result;
    int step;
    bool returned;
    const char* logged;  // nullptr: nothing
};

// Result code 5 is the one success here: it returns true and logs nothing. Every other code
// returns false and logs one line made of a label chosen by the code, the step's text, then
// "Failed!!". For example, code 2 gives "Command Header :", code 3 gives "Command Sequence :" and
// code 4 gives "Command Response :".
TEST(ReportResult, LogsLabelStepAndSuffixForEveryFailure) {
    const ReportCase cases[] = {
        {5, 3, true, nullptr},
        {3, 7, false, "Command Sequence :Return User Mode (0x07) Failed!!"},
        {0, 13, false, "Command Out :Enter ISP Mode (0x20)  Failed!!"},
        {4, 10, false, "Command Response :FW Version is not for this chip.  Failed!!"},
        {4, 11, false, "Command Response :This FW Version. is not supported.  Failed!!"},
        {4, 12, false,
         "Command Response :FW Version in KR8 does not match that of USB Device.  Failed!!"},
        {2, 25, false, "Command Header :Check Data fail. Failed!!"},
        {1, 0, false, "Command In :Dummy Failed!!"},
        // Codes and steps outside the tables are logged, never read past them.
        {-1, 2, false, "?Compare ISP Password (0x02) Failed!!"},
        {6, 26, false, "?? Failed!!"},
    };
    // Each case builds its own sink, link and session, so no event from an earlier case can be
    // counted against a later one.
    for (const ReportCase& each : cases) {
        RecordingSink sink;
        HidLink link;
        IspSession session(link);
        session.SetSink(&sink);
        // The result and step are streamed into the failure message so a failing row can be
        // identified among the cases.
        EXPECT_EQ(ReportResult(each.result, session, each.step), each.returned)
            << each.result << "/" << each.step;
        if (each.logged == nullptr) {
            EXPECT_TRUE(sink.m_events.empty());
        } else {
            // An assert rather than an expect, so that m_events[0] is only read when exactly one
            // event exists.
            ASSERT_EQ(sink.m_events.size(), 1u);
            EXPECT_EQ(sink.m_events[0].text, each.logged);
        }
    }
}

TEST(Sums, ByteAndWordSumsKeepTheirWidths) {
    const uint8_t three[] = {0xFF, 0xFF, 0xFF};
    // Three 0xFF bytes add to 0x2FD, past 8 bits, so ByteSum does not wrap at a byte.
    EXPECT_EQ(ByteSum(three, 3), 0x2FDu);
    EXPECT_EQ(ByteSum(three, 0), 0u);
    const uint8_t four[] = {0x01, 0x02, 0x03, 0x04};
    // Pairs are read low byte first: 0x0201 + 0x0403 = 0x0604.
    EXPECT_EQ(WordSum(four, 4), 0x0604);
    EXPECT_EQ(WordSum(four, 3), 0x0201);  // a lone last byte is no word
    EXPECT_EQ(WordSum(four, 0), 0);
    const std::vector<uint8_t> ones(0x10000, 0xFF);
    // 0x8000 words of 0xFFFF add to 0x7FFF8000, and WordSum keeps only the low 16 bits, 0x8000.
    EXPECT_EQ(WordSum(ones.data(), 0x10000), 0x8000);
    // 0x10000 × 0xFF = 0xFF0000 comes back whole, unlike the word sum.
    EXPECT_EQ(ByteSum(ones.data(), 0x10000), 0xFF0000u);  // not cut to 16 bits
}

TEST(BusyWait, SpinsThroughTheSeamAndSkipsEmptyWaits) {
    RecordingWaiter waiter;
    HidLink link;
    link.SetWaiter(&waiter);
    link.BusyWait(17);
    link.BusyWait(0);
    link.BusyWait(-3);
    // Only the 17 ms call reached the waiter; zero and negative waits record nothing.
    const auto waits = waiter.Waits();
    ASSERT_EQ(waits.size(), 1u);
    EXPECT_EQ(waits[0].kind, RecordingWaiter::Kind::kSpin);
    EXPECT_EQ(waits[0].ms, 17);
}

// Only byte 6 is compared, under the low byte of the mask. 0x31 and 0x3E both give 0x30 under
// 0x30, so they match. 0x11 gives 0x10, so it differs, and then the sink's answer decides.
TEST(ConfirmXtal, AsksOnlyWhenTheOscillatorBitsDiffer) {
    const uint8_t device[8] = {0, 0, 0, 0, 0, 0, 0x31, 0};
    const uint8_t sameBits[8] = {0, 0, 0, 0, 0, 0, 0x3E, 0};  // differs outside the mask
    const uint8_t otherBits[8] = {0, 0, 0, 0, 0, 0, 0x11, 0};
    // Both answers are tried, to show the return value follows the sink rather than being fixed.
    for (const bool answer : {true, false}) {
        RecordingSink sink;
        sink.m_xtalAnswer = answer;
        HidLink link;
        IspSession session(link);
        session.SetSink(&sink);
        EXPECT_TRUE(ConfirmXtal(session, device, sameBits, 0x30));
        // A match returns true without asking, so nothing reaches the sink.
        EXPECT_TRUE(sink.m_events.empty());
        EXPECT_EQ(ConfirmXtal(session, device, otherBits, 0x30), answer);
        ASSERT_EQ(sink.m_events.size(), 1u);
        EXPECT_EQ(sink.m_events[0].text,
                  "X'tal setting in code option does not match!! Do you want to continue?");
    }
    HidLink link;
    // With no sink set, a mismatch returns false.
    IspSession silent(link);  // no one to ask: No
    EXPECT_FALSE(ConfirmXtal(silent, device, otherBits, 0x30));
    // The low byte of 0x0100 is zero, so no bits are compared and the result is true even for
    // otherBits.
    EXPECT_TRUE(ConfirmXtal(silent, device, otherBits, 0x0100));  // only the low byte selects
}

// A backend on which every report fails with one errno.
class RefusingBackend : public HidBackend {
public:
    // This backend lists one interface with the ids the test later searches for and probes it as
    // kOk. Every feature report sent or read then fails, and LastError gives the errno passed in.
    explicit RefusingBackend(int error) : m_error(error) {}
    std::vector<HidInterfaceInfo> Enumerate() override {
        HidInterfaceInfo info;
        info.path = "refusing:0";
        info.vendorId = 0x2E7B;
        info.productId = 0x7300;
        info.hasDescriptor = true;
        // This is one more than the 8 bytes the test sets as the link's expected report size.
        info.featureReportByteLength = 9;
        return {info};
    }
    HidOpenStatus Probe(const std::string&) override { return HidOpenStatus::kOk; }
    bool SetFeature(const std::string&, const uint8_t*, size_t) override { return false; }
    bool GetFeature(const std::string&, uint8_t*, size_t) override { return false; }
    int LastError() const override { return m_error; }

private:
    int m_error;
};

// The reason the system gave for a refused report follows the command's failure line; where it
// gave none (the simulator), the log is as it always was.
TEST(ReportResult, NamesTheSystemsReasonForARefusedReport) {
    // Each case pairs an errno with the complete log expected. Error 0 adds no reason line; the
    // others add the system's text for that errno.
    const struct {
        int error;
        std::vector<std::string> logged;
    } cases[] = {
        {0, {"Command Out :Get Firmware Version (0x01) Failed!!"}},
        {ENODEV,
         {"Command Out :Get Firmware Version (0x01) Failed!!",
          "USB HID report error: No such device"}},
        {EPIPE,
         {"Command Out :Get Firmware Version (0x01) Failed!!",
          "USB HID report error: Broken pipe"}},
        {EACCES,
         {"Command Out :Get Firmware Version (0x01) Failed!!",
          "USB HID report error: Permission denied"}},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.error);
        RefusingBackend backend(c.error);
        RecordingWaiter waiter;
        // The link runs on the refusing backend with a recording waiter, so any waits are noted
        // instead of slept.
        HidLink link(backend, &waiter);
        link.SetExpectedReportSize(8);
        // The device must be found before any command, because the failure under test is the
        // report itself, not the search.
        ASSERT_EQ(link.FindHidDevice(0x2E7B, 0x7300), 1);
        RecordingSink sink;
        IspSession session;
        session.SetLink(&link);
        session.SetSink(&sink);
        uint8_t version[4] = {};
        // The version request fails at sending, which is reported as "Command Out" under the
        // firmware-version step.
        EXPECT_FALSE(ReportResult(session.m_command.GetFirmwareVersion(version), session,
                                  kStepGetFirmwareVersion));
        // Only the texts are collected, so the whole sequence, including its order, is compared in
        // one expectation.
        std::vector<std::string> logged;
        for (const SinkEvent& event : sink.m_events) {
            logged.push_back(event.text);
        }
        EXPECT_EQ(logged, c.logged);
    }
}

TEST(RunSession, ARowWithoutARoutineStillEndsWithTotalTimeAndOneResult) {
    // -1, one past the last row, and 1000 all lie outside the chip table.
    for (const int row : {-1, kTargetChipCount, 1000}) {
        RecordingWaiter waiter;
        HidLink link;
        link.SetWaiter(&waiter);
        RecordingSink sink;
        IspSession session;
        session.SetLink(&link);
        session.SetSink(&sink);
        SessionParams params;
        params.chipRow = row;
        RunSession(session, params);
        ASSERT_EQ(sink.m_events.size(), 2u) << row;
        // No flow ran and no wait happened, so the time is 0.0 and the result is 0.
        EXPECT_EQ(sink.m_events[0].text, "Total Time = 0.0 sec");
        EXPECT_EQ(sink.m_events[1].kind, SinkEvent::kResult);
        EXPECT_EQ(sink.m_events[1].value, 0);
    }
}

// A front end whose log throws must not cost the session its result.
class ThrowingSink : public RecordingSink {
public:
    // The text is recorded before throwing, so the test can still see every line the session tried
    // to log.
    void Log(const std::string& text) override {
        RecordingSink::Log(text);
        throw std::runtime_error("log full");
    }
};

// Row 0 is run while every Log call throws. Exactly one result must still arrive, last, with value
// 0.
TEST(RunSession, DeliversExactlyOneResultWhenTheSinkThrows) {
    SessionBench bench(0);
    ThrowingSink sink;
    bench.Session().SetSink(&sink);
    bench.Run();
    int results = 0;
    for (const SinkEvent& event : sink.m_events) {
        results += event.kind == SinkEvent::kResult ? 1 : 0;
    }
    EXPECT_EQ(results, 1);
    // This must hold before back() is read, since back() on an empty vector is undefined.
    ASSERT_FALSE(sink.m_events.empty());
    EXPECT_EQ(sink.m_events.back().kind, SinkEvent::kResult);
    EXPECT_EQ(sink.m_events.back().value, 0);
}

TEST(RunSession, AFailedSessionReportsTheVirtualTimeItSpent) {
    SessionBench bench(0);
    bench.Device().m_version[1] = 0x7F;  // not this chip: fails after the version read
    bench.Run();
    EXPECT_EQ(bench.Results(), std::vector<int>{0});
    EXPECT_TRUE(bench.TotalTimeThenResultLast());
    // The switch report's wait 10 and Get Firmware Version's wait 5, each waited twice over.
    EXPECT_EQ(bench.Sink().m_events[bench.Sink().m_events.size() - 2].text, "Total Time = 0.0 sec");
    // 30 ms shown to one decimal place is 0.0 sec, which is why the line above shows no time.
    EXPECT_EQ(bench.Waiter().TotalMs(), 30);
}

}  // namespace
}  // namespace dorvel::test
