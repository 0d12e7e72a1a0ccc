#include "sim/sim_backend.h"

#include <algorithm>
#include <thread>

namespace dorvel::sim {

void SimBackend::RealLatency::Sleep(int ms) {
    std::this_thread::sleep_for(std::chrono::milliseconds(ms));
}

void SimBackend::RealLatency::Spin(int ms) {
    Sleep(ms);
}

double SimBackend::RealLatency::NowMs() {
    const auto now = std::chrono::steady_clock::now().time_since_epoch();
    return std::chrono::duration<double, std::milli>(now).count();
}

// A report that reached a device takes its interface's latency, failed or not; one that found
// no device fails at once, as opening a vanished node does.
void SimBackend::TakeLatency(std::chrono::milliseconds latency) {
    if (latency.count() <= 0) {
        return;
    }
    Waiter* waiter = m_latencyWaiter.load();
    if (waiter == nullptr) {
        waiter = Clock() == WaitClock::kFast ? static_cast<Waiter*>(&m_fastWaiter)
                                             : static_cast<Waiter*>(&m_realLatency);
    }
    waiter->Sleep(static_cast<int>(latency.count()));
}

std::string SimBackend::Attach(SimInterface iface) {
    std::lock_guard lock(m_mutex);
    if (iface.info.path.empty()) {
        iface.info.path = "sim:hidraw" + std::to_string(m_nextNode);
    }
    ++m_nextNode;
    std::string path = iface.info.path;
    m_interfaces.push_back(std::move(iface));
    return path;
}

void SimBackend::Detach(const std::string& path) {
    std::lock_guard lock(m_mutex);
    std::erase_if(m_interfaces, [&](const SimInterface& each) { return each.info.path == path; });
}

void SimBackend::DetachAll() {
    std::lock_guard lock(m_mutex);
    m_interfaces.clear();
}

std::vector<SimInterface> SimBackend::Interfaces() const {
    std::lock_guard lock(m_mutex);
    return m_interfaces;
}

std::vector<HidInterfaceInfo> SimBackend::Enumerate() {
    std::lock_guard lock(m_mutex);
    std::vector<HidInterfaceInfo> result;
    result.reserve(m_interfaces.size());
    for (const SimInterface& each : m_interfaces) {
        result.push_back(each.info);
    }
    return result;
}

HidOpenStatus SimBackend::Probe(const std::string& path) {
    std::lock_guard lock(m_mutex);
    for (const SimInterface& each : m_interfaces) {
        if (each.info.path == path) {
            return each.access;
        }
    }
    return HidOpenStatus::kUnavailable;
}

// The device is looked up under the lock but called without it, so that a device may attach or
// detach interfaces (re-enumerate) from inside its own report handler, and so that devices
// driven from different threads do not wait for each other.
SimBackend::Route SimBackend::RouteFor(const std::string& path, size_t length) const {
    std::lock_guard lock(m_mutex);
    for (const SimInterface& each : m_interfaces) {
        if (each.info.path == path && each.access == HidOpenStatus::kOk &&
            length == each.info.featureReportByteLength) {
            return {each.device, each.latency};
        }
    }
    return {};
}

bool SimBackend::SetFeature(const std::string& path, const uint8_t* report, size_t length) {
    const Route route = RouteFor(path, length);
    if (route.device == nullptr) {
        return false;
    }
    const bool ok = route.device->OnSetFeature(report, length);
    TakeLatency(route.latency);
    return ok;
}

bool SimBackend::GetFeature(const std::string& path, uint8_t* report, size_t length) {
    const Route route = RouteFor(path, length);
    if (route.device == nullptr) {
        return false;
    }
    const bool ok = route.device->OnGetFeature(report, length);
    TakeLatency(route.latency);
    return ok;
}

}  // namespace dorvel::sim
