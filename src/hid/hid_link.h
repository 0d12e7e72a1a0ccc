#pragma once

#include <atomic>
#include <cstdint>
#include <string>
#include <vector>

#include "hid/hid_backend.h"
#include "hid/hid_slots.h"
#include "hid/platform_backend.h"
#include "hid/report_trace.h"
#include "hid/stop_token.h"
#include "hid/wait.h"

namespace dorvel {

// What one discovery pass leaves behind: the device slots and what the pass learned.
struct HidSlotTable {
    HidSlotArray devices;  // the slots ("slots" is a word Qt takes)
    // How many slots discovery fills: kHidSlotCount for the device check, up to
    // kHidGangSlotCount for a gang.
    int32_t capacity = kHidSlotCount;
    int32_t count = 0;
    // Qualifying interfaces the last discovery found no free slot for. Not 0 means units are
    // attached that nobody using this table will see: a front end must say so.
    int32_t surplus = 0;
    int32_t expectedFeatureLength = 9;
    uint32_t lastDeviceVersion = 0;
    // Interfaces whose VID and PID matched but which this user may not open.
    std::vector<std::string> permissionDenied;
    // Interfaces whose VID and PID matched but which another program holds for itself (Windows).
    std::vector<std::string> inUse;
};

// One session's transport: the HID backend, the device slots its discovery fills, the waiter
// every protocol wait goes through, the report trace and the stop token. A session reaches the
// device only through its link, so sessions on different links share nothing that changes. A
// front end owns a link of its own for its device searches and checks.
//
// Discovery and the reports are meant for one thread at a time (the session's, or the front
// end's between sessions); the backend, waiter and trace may be swapped from any thread, and the
// stop token may be requested from any thread.
class HidLink {
public:
    HidLink();  // the system's HID backend and real waits
    explicit HidLink(HidBackend& backend, Waiter* waiter = nullptr);
    HidLink(const HidLink&) = delete;
    HidLink& operator=(const HidLink&) = delete;

    HidBackend& GetBackend();
    void SetBackend(HidBackend* backend);  // nullptr: the system's HID backend
    HidBackend& PlatformBackend() { return m_platformBackend; }
    // The waiter installed, else the backend's clock: real waits, or a fast clock of this link's
    // own where the backend asks for one (a simulator).
    Waiter& GetWaiter();
    void SetWaiter(Waiter* waiter);  // nullptr: the backend's clock
    Waiter* InstalledWaiter() const { return m_waiter.load(std::memory_order_acquire); }
    ReportTrace* GetTrace() const { return m_trace.load(std::memory_order_acquire); }
    void SetTrace(ReportTrace* trace) { m_trace.store(trace, std::memory_order_release); }

    StopToken& Stop() { return m_stop; }
    const StopToken& Stop() const { return m_stop; }
    bool StopRequested() const { return m_stop.Requested(); }

    // Discovery: fills the slots with the qualifying interfaces of one VID and PID.
    int FindHidDevice(uint16_t vid, uint16_t pid);
    int SetExpectedReportSize(int reportSize);
    // How many slots discovery fills, 1 to kHidGangSlotCount; kHidSlotCount unless set. Takes
    // effect at the next discovery.
    void SetSlotCapacity(int capacity);
    int SlotCapacity() const { return m_table.capacity; }
    int DeviceCount() const { return m_table.count; }
    int SurplusDevices() const { return m_table.surplus; }
    bool DeviceInstance(char* text, int index) const;
    uint32_t DeviceVersion() const { return m_table.lastDeviceVersion; }
    // Interfaces of the last discovery whose VID and PID matched but which this user may not
    // open. They get no slot (as any interface that cannot be opened); front ends use the list to
    // tell the operator how to fix the permissions instead of only "not found".
    const std::vector<std::string>& PermissionDenied() const { return m_table.permissionDenied; }
    const std::vector<std::string>& InUse() const { return m_table.inUse; }
    const HidSlotTable& Table() const { return m_table; }

    // One feature report to or from the device of a slot; the backend keeps the device's node
    // open from the first report on (platform_backend.h). A get leaves data untouched on failure.
    [[nodiscard]] bool SetFeatureReport(const uint8_t* data, int length, int slot);
    [[nodiscard]] bool GetFeatureReport(uint8_t* data, int length, int slot);
    // The errno of the last report that failed on the device (its node would not open, the
    // kernel refused the transfer); 0 after a success, or when the backend has none.
    int LastReportError() const { return m_lastReportError.load(); }
    // The device of a slot is about to re-enumerate: the backend lets go of its node.
    void ReleaseDevice(int slot);

    // Sleep ms, then spin ms more (the whole wait at least 2 x ms); both end early on a stop.
    void PreciseDelay(int ms);
    // Spins ms without yielding; 0 or less returns at once; ends early on a stop.
    void BusyWait(int ms);

    // Puts back slots taken from Table() earlier (a unit that did not come back leaves the slots
    // as its session knew them).
    void RestoreTable(const HidSlotTable& table) { m_table = table; }

private:
    HidSlotTable m_table;
    PlatformHidBackend m_platformBackend;
    SteadyWaiter m_steadyWaiter;
    FastWaiter m_fastWaiter;
    std::atomic<HidBackend*> m_backend{nullptr};
    std::atomic<Waiter*> m_waiter{nullptr};
    std::atomic<ReportTrace*> m_trace{nullptr};
    std::atomic<int> m_lastReportError{0};
    StopToken m_stop;
};

}  // namespace dorvel
