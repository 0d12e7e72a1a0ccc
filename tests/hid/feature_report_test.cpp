#include "hid/feature_report.h"

#include <gtest/gtest.h>

#include <array>
#include <chrono>
#include <cstdio>
#include <set>
#include <string>
#include <vector>

#include "hid/hid_backend.h"
#include "hid/hid_link.h"
#include "hid/hid_slots.h"
#include "hid/recording_waiter.h"
#include "hid/report_trace.h"

namespace dorvel {
namespace {

using Bytes = std::vector<uint8_t>;

// Records every report that reaches the backend. A path in `gone` no longer opens: nothing is
// transferred. A refused get scribbles over its buffer first, as a failing driver may.
class RecordingBackend : public HidBackend {
public:
    struct Transfer {
        bool isSet;
        std::string path;
        Bytes report;  // what the set sent, or the buffer the get was handed
    };

    std::vector<HidInterfaceInfo> interfaces;
    std::set<std::string> gone;
    Bytes answer;  // a get's report, report ID byte included
    bool refuseSet = false;
    bool refuseGet = false;
    std::vector<Transfer> transfers;

    std::vector<HidInterfaceInfo> Enumerate() override { return interfaces; }
    HidOpenStatus Probe(const std::string& path) override {
        return gone.contains(path) ? HidOpenStatus::kUnavailable : HidOpenStatus::kOk;
    }
    bool SetFeature(const std::string& path, const uint8_t* report, size_t length) override {
        if (gone.contains(path)) {
            return false;
        }
        transfers.push_back({true, path, Bytes(report, report + length)});
        return !refuseSet;
    }
    bool GetFeature(const std::string& path, uint8_t* report, size_t length) override {
        if (gone.contains(path)) {
            return false;
        }
        transfers.push_back({false, path, Bytes(report, report + length)});
        if (refuseGet) {
            std::fill(report, report + length, uint8_t{0xEE});
            return false;
        }
        std::fill(report, report + length, uint8_t{0});
        std::copy_n(answer.begin(), std::min(answer.size(), length), report);
        return true;
    }
};

HidInterfaceInfo Loader(const std::string& path, uint16_t reportLength) {
    HidInterfaceInfo info;
    info.path = path;
    info.vendorId = 0x2E7B;
    info.productId = 0x7300;
    info.hasDescriptor = true;
    info.featureReportByteLength = reportLength;
    info.featureValueCapCount = 1;
    return info;
}

Bytes Counting(size_t length, uint8_t first) {
    Bytes bytes(length);
    for (size_t i = 0; i < length; ++i) {
        bytes[i] = static_cast<uint8_t>(first + i);
    }
    return bytes;
}

// The exchange on a link of the test's own, as a session's commands reach it.
class FeatureReportTest : public testing::Test {
protected:
    // Discovery puts one loader with this report length in slot 0.
    void AttachLoader(uint16_t reportLength) {
        m_backend.interfaces = {Loader("fake:0", reportLength)};
        m_link.SetExpectedReportSize(reportLength - 1);
        ASSERT_EQ(m_link.FindHidDevice(0x2E7B, 0x7300), 1);
    }

    RecordingBackend m_backend;
    HidLink m_link{m_backend};
};

struct CopyCase {
    uint16_t reportLength;
    int callerLength;
    size_t copied;  // payload bytes that pass between the caller and the report
};

void PrintTo(const CopyCase& c, std::ostream* os) {
    *os << "report " << c.reportLength << ", caller " << c.callerLength;
}

class FeatureReportCopyTest : public FeatureReportTest,
                              public testing::WithParamInterface<CopyCase> {};

TEST_P(FeatureReportCopyTest, SetSendsExactlyTheReportLengthWithTheCopiedPayload) {
    const CopyCase& c = GetParam();
    AttachLoader(c.reportLength);
    const Bytes payload = Counting(64, 0x10);

    ASSERT_TRUE(m_link.SetFeatureReport(payload.data(), c.callerLength, 0));

    ASSERT_EQ(m_backend.transfers.size(), 1u);
    const RecordingBackend::Transfer& sent = m_backend.transfers[0];
    EXPECT_TRUE(sent.isSet);
    EXPECT_EQ(sent.path, "fake:0");
    Bytes expected(c.reportLength, 0);  // report ID 0, payload, zeros after it
    std::copy_n(payload.begin(), c.copied, expected.begin() + 1);
    EXPECT_EQ(sent.report, expected);
}

TEST_P(FeatureReportCopyTest, GetFetchesExactlyTheReportLengthAndCopiesOnlyThePayload) {
    const CopyCase& c = GetParam();
    AttachLoader(c.reportLength);
    m_backend.answer = Counting(c.reportLength, 0xA0);
    Bytes data(80, 0x5A);

    ASSERT_TRUE(m_link.GetFeatureReport(data.data(), c.callerLength, 0));

    ASSERT_EQ(m_backend.transfers.size(), 1u);
    EXPECT_FALSE(m_backend.transfers[0].isSet);
    EXPECT_EQ(m_backend.transfers[0].report, Bytes(c.reportLength, 0));  // a zeroed request
    Bytes expected(80, 0x5A);
    std::copy_n(m_backend.answer.begin() + 1, c.copied, expected.begin());
    EXPECT_EQ(data, expected);
}

// Callers pass 8 or 64; the others check that an odd length can never overrun either buffer.
const CopyCase kCopyCases[] = {
    {9, 8, 8}, {9, 64, 8}, {65, 8, 8}, {65, 64, 64}, {65, 65, 64},
    {9, 3, 3}, {9, 0, 0},  {9, -1, 0}, {65, -64, 0},
};

INSTANTIATE_TEST_SUITE_P(Lengths, FeatureReportCopyTest, testing::ValuesIn(kCopyCases),
                         [](const testing::TestParamInfo<CopyCase>& param) {
                             const int caller = param.param.callerLength;
                             return "Report" + std::to_string(param.param.reportLength) + "Caller" +
                                    (caller < 0 ? "Minus" : "") +
                                    std::to_string(caller < 0 ? -caller : caller);
                         });

TEST_F(FeatureReportTest, RefusedReportsReturnFalseAndAFailedGetLeavesTheBufferAlone) {
    AttachLoader(9);
    m_backend.refuseSet = true;
    m_backend.refuseGet = true;
    const Bytes payload = Counting(8, 1);
    Bytes data(8, 0x5A);

    EXPECT_FALSE(m_link.SetFeatureReport(payload.data(), 8, 0));
    EXPECT_FALSE(m_link.GetFeatureReport(data.data(), 8, 0));

    EXPECT_EQ(m_backend.transfers.size(), 2u);  // no retry
    EXPECT_EQ(data, Bytes(8, 0x5A));
}

TEST_F(FeatureReportTest, SlotThatDoesNotOpenTransfersNothing) {
    AttachLoader(9);
    m_backend.gone.insert("fake:0");  // unplugged after discovery
    const Bytes payload = Counting(8, 1);
    Bytes data(8, 0x5A);

    EXPECT_FALSE(m_link.SetFeatureReport(payload.data(), 8, 0));
    EXPECT_FALSE(m_link.GetFeatureReport(data.data(), 8, 0));
    // Slots that discovery did not fill, and no slot at all.
    for (const int slot : {1, kHidSlotCount - 1, kHidSlotCount, -1}) {
        EXPECT_FALSE(m_link.SetFeatureReport(payload.data(), 8, slot)) << slot;
        EXPECT_FALSE(m_link.GetFeatureReport(data.data(), 8, slot)) << slot;
    }

    EXPECT_TRUE(m_backend.transfers.empty());
    EXPECT_EQ(data, Bytes(8, 0x5A));
}

// The trace shows time since Start, the direction, a failure mark and the payload without the
// report ID byte; a failed get has nothing to show.
TEST_F(FeatureReportTest, TraceWritesOneLinePerReport) {
    AttachLoader(9);
    RecordingWaiter waiter;
    m_link.SetWaiter(&waiter);
    waiter.Sleep(1000);  // time before the session starts is not counted
    std::FILE* file = std::tmpfile();
    ASSERT_NE(file, nullptr);
    FileReportTrace trace(file, &waiter);
    m_link.SetTrace(&trace);
    trace.Start();
    m_backend.answer = {0x00, 0xAA, 0x55, 0x01, 0x02, 0x03, 0x04, 0x05, 0xFE};
    const Bytes request = {0xAA, 0x55, 0xA5, 0x5A, 0xFF, 0x00, 0x33, 0xCC};
    Bytes data(8);

    EXPECT_TRUE(m_link.SetFeatureReport(request.data(), 8, 0));
    m_link.PreciseDelay(5);
    EXPECT_TRUE(m_link.GetFeatureReport(data.data(), 8, 0));
    waiter.Sleep(1);
    m_backend.refuseSet = true;
    m_backend.refuseGet = true;
    EXPECT_FALSE(m_link.SetFeatureReport(request.data(), 3, 0));
    EXPECT_FALSE(m_link.GetFeatureReport(data.data(), 8, 0));
    m_link.SetTrace(nullptr);

    std::rewind(file);
    std::string text;
    for (int ch = std::fgetc(file); ch != EOF; ch = std::fgetc(file)) {
        text += static_cast<char>(ch);
    }
    std::fclose(file);
    EXPECT_EQ(text,
              "0.000 W AA 55 A5 5A FF 00 33 CC\n"
              "10.000 R AA 55 01 02 03 04 05 FE\n"
              "11.000 W! AA 55 A5 00 00 00 00 00\n"
              "11.000 R!\n");
}

TEST(FeatureReportTraceFormat, SixtyFourBytePayloadAndMilliseconds) {
    const Bytes payload = Counting(64, 0xC0);
    const std::string line = FileReportTrace::FormatLine(1234.5678, true, true, payload.data(), 64);
    EXPECT_EQ(line.substr(0, 15), "1234.568 W C0 C");
    EXPECT_EQ(line.size(), std::string("1234.568 W").size() + 64 * 3 + 1);
    EXPECT_EQ(line.substr(line.size() - 4), " FF\n");
}

TEST(PreciseDelay, RealWaitIsAtLeastTwiceTheRequest) {
    HidLink link;
    const auto start = std::chrono::steady_clock::now();
    link.PreciseDelay(10);
    EXPECT_GE(std::chrono::steady_clock::now() - start, std::chrono::milliseconds(20));
}

}  // namespace
}  // namespace dorvel
