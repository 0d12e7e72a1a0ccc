// The device server's own checks, seen from hidraw: the kernel passes any length and report ID
// through to a uhid device, so the server must refuse what a real device would stall. Every
// other test relies on this to prove that the host sent exactly the report length.

#include <fcntl.h>
#include <linux/hidraw.h>
#include <sys/ioctl.h>
#include <unistd.h>

#include <gtest/gtest.h>

#include <vector>

#include "vm_support.h"

namespace dorvel::kernel {
namespace {

TEST(KernelServer, RefusesReportsOfAnotherLengthOrReportId) {
    struct Case {
        const char* name;
        bool set;
        size_t length;  // report ID byte included
        uint8_t reportId;
        bool ok;
    };
    const Case cases[] = {
        {"set, right length", true, 9, 0, true},    {"set, one byte short", true, 8, 0, false},
        {"set, one byte long", true, 10, 0, false}, {"set, report ID 1", true, 9, 1, false},
        {"get, right length", false, 9, 0, true},   {"get, report ID 1", false, 9, 1, false},
    };
    int refusals = 0;
    for (const Case& each : cases) {
        refusals += each.ok ? 0 : 1;
    }
    ServerFixture bench({"--chip", "KR8M454", "--file", Firmware("KR8M454-sample.KR8")}, 1,
                        refusals);
    ASSERT_TRUE(bench.Ready());
    const int fd = ::open(bench.Nodes()[0].c_str(), O_RDWR | O_CLOEXEC);
    ASSERT_GE(fd, 0);
    for (const Case& each : cases) {
        SCOPED_TRACE(each.name);
        std::vector<uint8_t> report(each.length, 0);
        report[0] = each.reportId;
        report[1] = 0x01;  // Get Firmware Version
        report[2] = 0xAA;
        report[3] = 0x55;
        const int result = each.set ? ::ioctl(fd, HIDIOCSFEATURE(each.length), report.data())
                                    : ::ioctl(fd, HIDIOCGFEATURE(each.length), report.data());
        EXPECT_EQ(result >= 0, each.ok) << result;
        if (!each.set && each.ok) {
            EXPECT_EQ(result, 9);
            EXPECT_EQ(report[0], 0) << "the answer starts with its report ID";
            EXPECT_EQ(report[1], 0x01) << "and the payload follows it";
        }
    }
    ::close(fd);
}

}  // namespace
}  // namespace dorvel::kernel
