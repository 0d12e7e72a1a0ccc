// The switch report lets go of the product's node before the product restarts: a node still held
// open keeps the kernel from giving the returning boot loader the same one, and the session,
// which goes on through the same path, would find it gone.

#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "hid/hid_link.h"
#include "hid/recording_waiter.h"
#include "isp/chip_table.h"
#include "isp/isp_command.h"

namespace dorvel {
namespace {

// Keeps, in order, what reached the backend: "set PATH", "release PATH".
class EventBackend : public HidBackend {
public:
    explicit EventBackend(bool refuseSet) : m_refuseSet(refuseSet) {}
    std::vector<HidInterfaceInfo> Enumerate() override {
        HidInterfaceInfo info;
        info.path = "/dev/hidraw7";
        info.vendorId = 0x2E7B;
        info.productId = 0x9423;
        info.hasDescriptor = true;
        info.featureReportByteLength = 9;
        info.featureValueCapCount = 1;
        return {info};
    }
    HidOpenStatus Probe(const std::string&) override { return HidOpenStatus::kOk; }
    bool SetFeature(const std::string& path, const uint8_t*, size_t) override {
        events.push_back("set " + path);
        return !m_refuseSet;
    }
    bool GetFeature(const std::string& path, uint8_t*, size_t) override {
        events.push_back("get " + path);
        return false;
    }
    void Release(const std::string& path) override { events.push_back("release " + path); }

    std::vector<std::string> events;

private:
    bool m_refuseSet;
};

TEST(SwitchReport, LetsGoOfTheNodeOnceTheReportIsSent) {
    struct Case {
        bool refuseSet;
        std::vector<std::string> events;
    };
    const Case cases[] = {
        {false, {"set /dev/hidraw7", "release /dev/hidraw7"}},
        // Not sent: the product stays as it is.
        {true, {"set /dev/hidraw7"}},
    };
    for (const Case& each : cases) {
        SCOPED_TRACE(each.refuseSet ? "refused" : "sent");
        EventBackend backend(each.refuseSet);
        RecordingWaiter waiter;
        HidLink link(backend, &waiter);
        link.SetExpectedReportSize(8);
        ASSERT_EQ(link.FindHidDevice(0x2E7B, 0x9423), 1);
        EXPECT_EQ(ReturnBootMode(link, 0, "", 0), !each.refuseSet);
        EXPECT_EQ(backend.events, each.events);
    }
}

}  // namespace
}  // namespace dorvel
