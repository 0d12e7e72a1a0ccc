#pragma once

#include <atomic>
#include <chrono>
#include <cstddef>
#include <cstdint>
#include <memory>
#include <mutex>
#include <string>
#include <vector>

#include "hid/hid_backend.h"
#include "hid/wait.h"

namespace dorvel::sim {

// A device behind one simulated HID interface. Reports carry the report ID in byte 0 and are
// exactly the interface's feature report length long, as on the real transport.
class SimDevice {
public:
    virtual ~SimDevice() = default;
    virtual bool OnSetFeature(const uint8_t* report, size_t length) = 0;
    virtual bool OnGetFeature(uint8_t* report, size_t length) = 0;
};

struct SimInterface {
    HidInterfaceInfo info;              // info.path is made unique by the backend when left empty
    std::shared_ptr<SimDevice> device;  // null: an interface that answers nothing (e.g. keyboard)
    HidOpenStatus access = HidOpenStatus::kOk;
    // How long each report set or got on the interface takes, as a real transfer would: the
    // calling thread waits that long (on the backend's clock) once the device has handled the
    // report.
    std::chrono::milliseconds latency{0};
};

// A HidBackend that presents any set of interfaces and routes each report to its device object.
// Interfaces can be added and removed at any time, also from a device's own callback (a product
// that leaves and comes back as its boot loader). Several threads may drive different devices at
// once: the backend's lock is held only to look an interface up, never while a device handles a
// report or while a report's latency passes, so the reports of different devices overlap.
class SimBackend : public HidBackend {
public:
    std::string Attach(SimInterface iface);  // returns the path
    void Detach(const std::string& path);
    void DetachAll();
    std::vector<SimInterface> Interfaces() const;

    std::vector<HidInterfaceInfo> Enumerate() override;
    HidOpenStatus Probe(const std::string& path) override;
    bool SetFeature(const std::string& path, const uint8_t* report, size_t length) override;
    bool GetFeature(const std::string& path, uint8_t* report, size_t length) override;

    // The bench's clock. Fast: the reports' latency passes at once, and so does every wait of a
    // link on this backend that has no waiter of its own (the protocol's waits), so that tests
    // and demonstrations need not wait in real time. Real by default.
    WaitClock Clock() const override { return m_clock.load(std::memory_order_acquire); }
    void SetClock(WaitClock clock) { m_clock.store(clock, std::memory_order_release); }
    // What the latency passes on, whatever the clock: a test's recorder. nullptr: the clock's.
    void SetLatencyWaiter(Waiter* waiter) { m_latencyWaiter.store(waiter); }
    // The latency the fast clock let pass at once so far.
    long long SkippedLatencyMs() const { return m_fastWaiter.SkippedMs(); }

private:
    // The latency on the real clock. Unlike a link's SteadyWaiter it leaves no mark for a
    // protocol spin that follows, which counts from its own sleep, not from the transfer's.
    class RealLatency : public Waiter {
    public:
        void Sleep(int ms) override;
        void Spin(int ms) override;
        double NowMs() override;
    };
    struct Route {
        std::shared_ptr<SimDevice> device;
        std::chrono::milliseconds latency{0};
    };
    Route RouteFor(const std::string& path, size_t length) const;
    void TakeLatency(std::chrono::milliseconds latency);

    mutable std::mutex m_mutex;
    std::vector<SimInterface> m_interfaces;
    int m_nextNode = 0;
    std::atomic<WaitClock> m_clock{WaitClock::kReal};
    std::atomic<Waiter*> m_latencyWaiter{nullptr};
    FastWaiter m_fastWaiter;
    RealLatency m_realLatency;
};

}  // namespace dorvel::sim
