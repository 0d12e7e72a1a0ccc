#pragma once

// One simulated interface on slot 0 of a link of its own, played by a ScriptedDevice, with a
// recording waiter, as a command sees the transport during a session. Commands are pointed at it
// with Attach.

#include <cstdint>
#include <memory>
#include <sstream>
#include <string>
#include <vector>

#include "hid/hid_link.h"
#include "hid/recording_waiter.h"
#include "isp/isp_command.h"
#include "sim/scripted_device.h"
#include "sim/sim_backend.h"

namespace dorvel::test {

class ScriptedLink {
public:
    explicit ScriptedLink(int reportSize, uint16_t vid = 0x2E7B, uint16_t pid = 0x7300)
        : m_device(std::make_shared<sim::ScriptedDevice>(&m_waiter)) {
        sim::SimInterface iface;
        iface.info.vendorId = vid;
        iface.info.productId = pid;
        iface.info.hasDescriptor = true;
        iface.info.featureReportByteLength = static_cast<uint16_t>(reportSize + 1);
        iface.device = m_device;
        m_backend.Attach(iface);
        m_device->SetClock(&m_clock);
        m_link.SetExpectedReportSize(reportSize);
        m_found = m_link.FindHidDevice(vid, pid);
    }

    ScriptedLink(const ScriptedLink&) = delete;
    ScriptedLink& operator=(const ScriptedLink&) = delete;

    int Found() const { return m_found; }
    sim::ScriptedDevice& Device() { return *m_device; }
    RecordingWaiter& Waiter() { return m_waiter; }
    HidLink& Link() { return m_link; }
    ISP_Command& Attach(ISP_Command& command) {
        command.m_link = &m_link;
        return command;
    }

private:
    RecordingWaiter m_waiter;
    sim::SimBackend m_backend;
    HidLink m_link{m_backend, &m_waiter};
    // Reports are stamped with whatever waiter the link has at the time.
    struct LinkClock : Waiter {
        explicit LinkClock(HidLink& link) : m_of(link) {}
        void Sleep(int) override {}
        void Spin(int) override {}
        double NowMs() override { return m_of.GetWaiter().NowMs(); }
        HidLink& m_of;
    } m_clock{m_link};
    std::shared_ptr<sim::ScriptedDevice> m_device;
    int m_found = 0;
};

// "01 AA 55 00" -> {0x01, 0xAA, 0x55, 0x00}
inline std::vector<uint8_t> Bytes(const std::string& hex) {
    std::vector<uint8_t> bytes;
    std::istringstream in(hex);
    std::string cell;
    while (in >> cell) {
        bytes.push_back(static_cast<uint8_t>(std::stoul(cell, nullptr, 16)));
    }
    return bytes;
}

}  // namespace dorvel::test
