#pragma once

// One simulated interface on slot 0 played by a ScriptedDevice, with a recording waiter in
// place, as a command sees the transport during a session.

#include <cstdint>
#include <memory>
#include <sstream>
#include <string>
#include <vector>

#include "hid/feature_report.h"
#include "hid/hid_backend.h"
#include "hid/hid_slots.h"
#include "hid/recording_waiter.h"
#include "sim/scripted_device.h"
#include "sim/sim_backend.h"

namespace dorvel::test {

class ScriptedLink {
public:
    explicit ScriptedLink(int reportSize, uint16_t vid = 0x2E7B, uint16_t pid = 0x7300)
        : m_scopedWaiter(m_waiter), m_device(std::make_shared<sim::ScriptedDevice>(&m_waiter)) {
        sim::SimInterface iface;
        iface.info.vendorId = vid;
        iface.info.productId = pid;
        iface.info.hasDescriptor = true;
        iface.info.featureReportByteLength = static_cast<uint16_t>(reportSize + 1);
        iface.device = m_device;
        m_backend.Attach(iface);
        SetHidBackend(&m_backend);
        SetExpectedReportSize(reportSize);
        m_found = FindHidDevice(vid, pid);
    }

    ~ScriptedLink() {
        m_backend.DetachAll();
        DVL_Find_HID(0, 0);  // leave no slot pointing at the simulated interface
        SetHidBackend(nullptr);
        SetExpectedReportSize(8);
    }

    ScriptedLink(const ScriptedLink&) = delete;
    ScriptedLink& operator=(const ScriptedLink&) = delete;

    int Found() const { return m_found; }
    sim::ScriptedDevice& Device() { return *m_device; }
    RecordingWaiter& Waiter() { return m_waiter; }

private:
    RecordingWaiter m_waiter;
    ScopedWaiter m_scopedWaiter;
    sim::SimBackend m_backend;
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
