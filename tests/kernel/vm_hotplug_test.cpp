// Device change through the kernel's uevents, with no udevd: the listener a front end needs to
// re-run discovery when a unit arrives or leaves.

#include <poll.h>

#include <gtest/gtest.h>

#include <chrono>
#include <functional>
#include <string>
#include <vector>

#include "hid/hid_link.h"
#include "isp/chip_table.h"
#include "uevent_monitor.h"
#include "vm_support.h"

namespace dorvel::kernel {
namespace {

using Clock = std::chrono::steady_clock;
using namespace std::chrono_literals;

struct Seen {
    std::vector<DeviceEvent> events;  // of the hid and hidraw subsystems, in order
    int discovered = -1;              // discovery's count, run at the hidraw event
};

// Reads events until a hidraw change with `action` has been handled, then keeps reading until
// the kernel has been quiet for a moment (the driver's bind or unbind comes after the node).
Seen Watch(UeventMonitor& monitor, const std::string& action,
           const std::function<int()>& rediscover) {
    Seen seen;
    bool handled = false;
    auto deadline = Clock::now() + 10s;
    while (Clock::now() < deadline) {
        pollfd fd{monitor.Fd(), POLLIN, 0};
        if (::poll(&fd, 1, 50) <= 0) {
            if (handled) {
                break;
            }
            continue;
        }
        for (const DeviceEvent& event : monitor.ReadAll()) {
            if (event.subsystem != "hid" && event.subsystem != "hidraw") {
                continue;
            }
            seen.events.push_back(event);
            if (IsHidrawChange(event) && event.action == action) {
                seen.discovered = rediscover();
                handled = true;
                deadline = Clock::now() + 2s;
            }
        }
    }
    return seen;
}

std::string Sequence(const Seen& seen) {
    std::string text;
    for (const DeviceEvent& event : seen.events) {
        text += (text.empty() ? "" : ", ") + event.action + " " + event.subsystem;
    }
    return text;
}

int IndexOf(const Seen& seen, const std::string& action, const std::string& subsystem) {
    for (size_t i = 0; i < seen.events.size(); ++i) {
        if (seen.events[i].action == action && seen.events[i].subsystem == subsystem) {
            return static_cast<int>(i);
        }
    }
    return -1;
}

TEST(KernelHotplug, ListenerSeesArrivalAndRemovalAndRunsDiscoveryAgain) {
    UeventMonitor monitor;
    std::string error;
    ASSERT_TRUE(monitor.Open(error)) << error;
    const TargetChip& chip = g_targetChips[FindChipRow("KR8M454")];
    HidLink link;
    link.SetExpectedReportSize(chip.reportSize);
    const auto rediscover = [&] { return link.FindHidDevice(chip.vid, chip.pid); };

    ServerFixture bench({"--chip", "KR8M454", "--file", Firmware("KR8M454-sample.KR8")}, 1);
    ASSERT_TRUE(bench.Ready());
    const Seen arrival = Watch(monitor, "add", rediscover);
    EXPECT_EQ(arrival.discovered, 1) << Sequence(arrival);
    bench.Server().Send("unplug");
    const Seen removal = Watch(monitor, "remove", rediscover);
    EXPECT_EQ(removal.discovered, 0) << Sequence(removal);
    bench.Server().Send("plug");
    const Seen again = Watch(monitor, "add", rediscover);
    EXPECT_EQ(again.discovered, 1) << Sequence(again);
    ASSERT_TRUE(bench.WaitNodes(1));
    EXPECT_EQ(std::string(link.Table().devices[0].devicePath), bench.Nodes()[0]);

    // The node is announced after its HID device and removed before it.
    EXPECT_LT(IndexOf(again, "add", "hid"), IndexOf(again, "add", "hidraw")) << Sequence(again);
    EXPECT_LT(IndexOf(removal, "remove", "hidraw"), IndexOf(removal, "remove", "hid"))
        << Sequence(removal);
    RigLine("FACT", "uevents on arrival: " + Sequence(again));
    RigLine("FACT", "uevents on removal: " + Sequence(removal));
}

// Only well-formed kernel messages become events.
TEST(KernelHotplug, UeventMessagesAreParsedOrRefused) {
    struct Case {
        std::string message;
        bool ok;
        const char* action;
        const char* subsystem;
        const char* devname;
    };
    using namespace std::string_literals;
    const Case cases[] = {
        {"add@/devices/virtual/misc/uhid/0003:2E7B:7300.0001/hidraw/hidraw0\0ACTION=add\0"
         "DEVPATH=/devices/virtual/misc/uhid/0003:2E7B:7300.0001/hidraw/hidraw0\0"
         "SUBSYSTEM=hidraw\0MAJOR=244\0MINOR=0\0DEVNAME=hidraw0\0SEQNUM=1234\0"s,
         true, "add", "hidraw", "hidraw0"},
        {"remove@/x\0ACTION=remove\0DEVPATH=/x\0SUBSYSTEM=hid"s, true, "remove", "hid", ""},
        {"libudev\0\xfe\xed\xca\xfe"s, false, "", "", ""},
        {"@/x\0ACTION=add\0DEVPATH=/x\0"s, false, "", "", ""},
        {"add@/x\0DEVPATH=/x\0SUBSYSTEM=hid\0"s, false, "", "", ""},
        {"add@/x"s, false, "", "", ""},
    };
    for (const Case& each : cases) {
        SCOPED_TRACE(each.message.substr(0, each.message.find('\0')));
        DeviceEvent event;
        ASSERT_EQ(ParseUevent(each.message.data(), each.message.size(), event), each.ok);
        if (each.ok) {
            EXPECT_EQ(event.action, each.action);
            EXPECT_EQ(event.subsystem, each.subsystem);
            EXPECT_EQ(event.devname, each.devname);
        }
    }
}

}  // namespace
}  // namespace dorvel::kernel
