#pragma once

#include <chrono>
#include <cstdint>
#include <optional>
#include <string>
#include <vector>

#include "sim/sim_backend.h"
#include "uhid_device.h"

namespace dorvel::kernel {

struct UhidServerOptions {
    // A product in user mode shows a keyboard interface (with report IDs) before its vendor
    // interface, as a composite USB device does.
    bool composite = false;
    uint16_t productVid = 0x2E7B;  // the IDs that mark a product in user mode
    uint16_t productPid = 0x9423;
    // Between an interface leaving (the product restarting into its boot loader, or an unplug)
    // and the next one arriving: USB re-enumeration is never instant.
    std::chrono::milliseconds arrivalDelay{0};
    bool verbose = false;
};

// Mirrors the interfaces of a simulated bus onto kernel HID devices through /dev/uhid and
// answers the kernel's report requests from the simulated devices, so that a program using
// hidraw talks to the same chip models as the in-process simulator. Single-threaded: the owner
// calls Reconcile and Dispatch from its poll loop.
class UhidServer {
public:
    UhidServer(sim::SimBackend& backend, UhidServerOptions options);

    // Brings the kernel's devices in line with the simulated bus: removes what has left at once,
    // adds what has arrived one device at a time (each waits until the kernel has given the
    // previous one its hidraw node, so nodes are numbered in bus order). Returns how long the
    // caller may sleep before calling again; nothing when every device is in place.
    std::optional<std::chrono::milliseconds> Reconcile();

    std::vector<int> Fds() const;
    std::vector<std::string> Nodes() const;  // hidraw nodes of the devices in place, in bus order
    // Reads and answers everything the kernel has queued on this device's descriptor.
    void Dispatch(int fd);

    int Changes() const { return m_changes; }  // devices added or removed so far
    int Requests() const { return m_requests; }
    int Malformed() const { return m_malformed; }  // requests refused for their type, ID or length
    bool Failed() const { return m_failed; }       // a device could not be created

private:
    struct Wanted {
        std::string simPath;
        HidInterfaceInfo info;
        bool keyboard = false;
    };
    struct Mirror {
        Wanted wanted;
        std::string uniq;
        std::string node;  // /dev/hidrawN once the kernel has made it
        UhidDevice device;
        bool open = false;      // between UHID_OPEN and UHID_CLOSE: a host has the node open
        bool vanished = false;  // left the bus with a request unanswered
        std::chrono::steady_clock::time_point leaving{};  // when it left the bus; zero while on it
    };

    std::vector<Wanted> WantedDevices() const;
    bool IsWanted(const Wanted& wanted) const;
    bool MayRemove(Mirror& mirror, std::chrono::steady_clock::time_point now) const;
    bool StillOnBus(const Mirror& mirror) const;
    void Create(const Wanted& wanted);
    void OnGetReport(Mirror& mirror, const uhid_get_report_req& request);
    void OnSetReport(Mirror& mirror, const uhid_set_report_req& request);
    void KeyboardGet(Mirror& mirror, const uhid_get_report_req& request);
    void KeyboardSet(Mirror& mirror, const uhid_set_report_req& request);
    void Log(const std::string& text) const;

    sim::SimBackend& m_backend;
    UhidServerOptions m_options;
    std::vector<Mirror> m_mirrors;
    std::chrono::steady_clock::time_point m_arrivalsFrom{};
    std::chrono::steady_clock::time_point m_awaitingSince{};
    std::string m_awaitingUniq;  // a device just created whose hidraw node is not there yet
    int m_created = 0;
    int m_changes = 0;
    int m_requests = 0;
    int m_malformed = 0;
    bool m_failed = false;
};

}  // namespace dorvel::kernel
