// The feature-report exchange and the protocol waits of a link.
#include <algorithm>
#include <cstring>
#include <string>

#include "hid/feature_report.h"
#include "hid/hid_link.h"

namespace dorvel {
namespace {

struct SlotTarget {
    std::string path;
    int reportLength = 0;  // report ID byte included
};

// Fails for a slot outside the table's capacity, or for a slot with no path or no feature report
// length. The length is clamped to the 4096-byte buffer.
bool TargetOf(const HidSlotTable& table, int slot, SlotTarget& target) {
    if (slot < 0 || slot >= table.capacity) {
        return false;
    }
    const HidDeviceSlot& entry = table.devices[slot];
    target.path = entry.devicePath;
    target.reportLength = std::min<int>(entry.caps.featureReportByteLength, kReportBufferSize);
    return !target.path.empty() && target.reportLength > 0;
}

// The smaller of the caller's length and the report's payload. A negative caller length copies
// nothing: read as unsigned it would mean "the whole payload" and run past the caller's buffer.
size_t PayloadCopyLength(int callerLength, int reportLength) {
    // Example: a caller length of 16 with a 9-byte report copies 8 bytes; a 1-byte report (ID
    // only) copies nothing.
    if (callerLength <= 0 || reportLength <= 1) {
        return 0;
    }
    return std::min(static_cast<size_t>(callerLength), static_cast<size_t>(reportLength - 1));
}

void Trace(ReportTrace* trace, bool isWrite, bool ok, const uint8_t* buffer, int reportLength) {
    if (trace != nullptr) {
        // The trace gets the payload only, without the report ID byte.
        trace->Record(isWrite, ok, buffer + 1, reportLength - 1);
    }
}

}  // namespace

bool HidLink::SetFeatureReport(const uint8_t* data, int length, int slot) {
    SlotTarget target;
    if (!TargetOf(m_table, slot, target)) {
        return false;
    }
    HidBackend& backend = GetBackend();
    // The buffer starts zeroed, so byte 0 is sent as report ID 0 and any payload bytes not copied
    // are sent as zeros.
    uint8_t buffer[kReportBufferSize] = {};
    const size_t copy = PayloadCopyLength(length, target.reportLength);
    if (copy > 0 && data != nullptr) {
        std::memcpy(buffer + 1, data, copy);
    }
    const bool ok =
        backend.SetFeature(target.path, buffer, static_cast<size_t>(target.reportLength));
    // The error is stored before tracing, so a trace callback sees this report's value in
    // LastReportError.
    m_lastReportError = ok ? 0 : backend.LastError();
    Trace(GetTrace(), true, ok, buffer, target.reportLength);
    return ok;
}

bool HidLink::GetFeatureReport(uint8_t* data, int length, int slot) {
    SlotTarget target;
    if (!TargetOf(m_table, slot, target)) {
        return false;
    }
    HidBackend& backend = GetBackend();
    uint8_t buffer[kReportBufferSize] = {};
    // The whole report length is always read, whatever the caller asked for. data is written only
    // after a success.
    const bool ok =
        backend.GetFeature(target.path, buffer, static_cast<size_t>(target.reportLength));
    m_lastReportError = ok ? 0 : backend.LastError();
    Trace(GetTrace(), false, ok, buffer, target.reportLength);
    if (!ok) {
        return false;
    }
    const size_t copy = PayloadCopyLength(length, target.reportLength);
    if (copy > 0 && data != nullptr) {
        std::memcpy(data, buffer + 1, copy);
    }
    return true;
}

void HidLink::ReleaseDevice(int slot) {
    SlotTarget target;
    if (TargetOf(m_table, slot, target)) {
        GetBackend().Release(target.path);
    }
}

void HidLink::PreciseDelay(int ms) {
    Waiter& waiter = GetWaiter();
    // The spin runs only when SleepUnlessStopped returns true.
    if (waiter.SleepUnlessStopped(ms, m_stop)) {
        waiter.SpinUnlessStopped(ms, m_stop);
    }
}

void HidLink::BusyWait(int ms) {
    // Zero or negative skips the waiter entirely.
    if (ms > 0) {
        GetWaiter().SpinUnlessStopped(ms, m_stop);
    }
}

}  // namespace dorvel
