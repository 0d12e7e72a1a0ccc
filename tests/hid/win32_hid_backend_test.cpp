// The Windows backend on what any Windows machine, and Wine, offers without a unit attached: its
// own HID devices, none of which takes our reports, and paths that name nothing. The sessions
// themselves run against real devices in the kernel rig's Windows scenario.
//
// The Linux build lists every file of this folder; this one is Windows only.
#ifdef _WIN32

#include "hid/win32_hid_backend.h"

#include <gtest/gtest.h>

#include <windows.h>

#include <array>
#include <cstdint>
#include <string>
#include <vector>

namespace dorvel {
namespace {

// A HID interface path as SetupAPI writes them, of a device that is not there.
const std::string kAbsentPath =
    "\\\\?\\hid#vid_0000&pid_0001#9&dead&0&0000#{4d1e55b2-f16f-11cf-88cb-001111000030}";

TEST(Win32HidBackendTest, EnumerationGivesUtf8PathsAndAnInstanceForEachInterface) {
    Win32HidBackend backend;
    for (const HidInterfaceInfo& info : backend.Enumerate()) {
        SCOPED_TRACE(info.path);
        EXPECT_EQ(info.path.rfind("\\\\?\\", 0), 0u);
        // A port goes with an instance text that starts with it; without one (Wine) the
        // instance is the device's instance ID.
        if (info.port.empty()) {
            EXPECT_NE(info.instance.find('\\'), std::string::npos) << info.instance;
        } else {
            EXPECT_EQ(info.instance.rfind(info.port + ":", 0), 0u) << info.instance;
        }
        // Enumeration opens with no access and keeps nothing open.
        EXPECT_EQ(backend.KeptHandleCount(), 0u);
    }
}

struct BadReportCase {
    const char* name;
    std::string path;
    size_t length;
    DWORD error;  // 0: any error but none
};

class Win32BadReportTest : public testing::TestWithParam<BadReportCase> {};

// A report that cannot be made fails with a Windows error code, leaves the caller's buffer as it
// was and keeps nothing open.
TEST_P(Win32BadReportTest, FailsWithTheReasonAndKeepsNothing) {
    const BadReportCase& c = GetParam();
    Win32HidBackend backend;
    std::array<uint8_t, 9> report = {0, 0x01, 0xAA, 0x55, 0, 0, 0, 0, 0x7E};
    const auto before = report;

    EXPECT_FALSE(backend.SetFeature(c.path, report.data(), c.length));
    if (c.error != 0) {
        EXPECT_EQ(backend.LastError(), static_cast<int>(c.error));
    } else {
        EXPECT_NE(backend.LastError(), 0);
    }
    EXPECT_FALSE(backend.GetFeature(c.path, report.data(), c.length));
    EXPECT_NE(backend.LastError(), 0);
    EXPECT_EQ(report, before);
    EXPECT_EQ(backend.Probe(c.path), HidOpenStatus::kUnavailable);
    EXPECT_EQ(backend.KeptHandleCount(), 0u);
}

INSTANTIATE_TEST_SUITE_P(Reports, Win32BadReportTest,
                         testing::Values(BadReportCase{"AbsentDevice", kAbsentPath, 9, 0},
                                         BadReportCase{"EmptyPath", "", 9, ERROR_INVALID_NAME},
                                         BadReportCase{"PathNotUtf8", "\\\\?\\hid#\xff\xfe", 9, 0},
                                         BadReportCase{"NoLength", kAbsentPath, 0,
                                                       ERROR_INVALID_PARAMETER}),
                         [](const testing::TestParamInfo<BadReportCase>& param) {
                             return std::string(param.param.name);
                         });

// A device that opens but refuses the report (a keyboard or mouse of the machine, or Wine's
// own): the handle that failed is not kept for the next report, and Release closes what a
// report left open.
TEST(Win32HidBackendTest, AHandleWhoseReportFailedIsNotKept) {
    Win32HidBackend backend;
    std::string openable;
    for (const HidInterfaceInfo& info : backend.Enumerate()) {
        if (info.featureReportByteLength == 0 && backend.Probe(info.path) == HidOpenStatus::kOk) {
            openable = info.path;
            break;
        }
    }
    if (openable.empty()) {
        GTEST_SKIP() << "no HID device without feature reports that this user may open";
    }
    std::array<uint8_t, 9> report = {};
    EXPECT_FALSE(backend.SetFeature(openable, report.data(), report.size()));
    EXPECT_NE(backend.LastError(), 0);
    EXPECT_EQ(backend.KeptHandleCount(), 0u);
    backend.Release(openable);
    EXPECT_EQ(backend.KeptHandleCount(), 0u);
}

}  // namespace
}  // namespace dorvel

#endif  // _WIN32
