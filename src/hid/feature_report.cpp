#include "hid/feature_report.h"

#include <algorithm>
#include <cstring>
#include <string>

#include "hid/hid_backend.h"
#include "hid/hid_slots.h"
#include "hid/report_trace.h"
#include "hid/wait.h"

namespace dorvel {
namespace {

struct SlotTarget {
    std::string path;
    int reportLength = 0;  // report ID byte included
};

bool TargetOf(int slot, SlotTarget& target) {
    if (slot < 0 || slot >= kHidSlotCount) {
        return false;
    }
    const HidDeviceSlot& entry = g_hidSlots[slot];
    target.path = entry.devicePath;
    target.reportLength = std::min<int>(entry.caps.featureReportByteLength, kReportBufferSize);
    return !target.path.empty() && target.reportLength > 0;
}

// The smaller of the caller's length and the report's payload. A negative caller length copies
// nothing: read as unsigned it would mean "the whole payload" and run past the caller's buffer.
size_t PayloadCopyLength(int callerLength, int reportLength) {
    if (callerLength <= 0 || reportLength <= 1) {
        return 0;
    }
    return std::min(static_cast<size_t>(callerLength), static_cast<size_t>(reportLength - 1));
}

void Trace(bool isWrite, bool ok, const uint8_t* buffer, int reportLength) {
    if (ReportTrace* trace = CurrentReportTrace()) {
        trace->Record(isWrite, ok, buffer + 1, reportLength - 1);
    }
}

}  // namespace

bool SetFeatureReport(const uint8_t* data, int length, int slot) {
    SlotTarget target;
    if (!TargetOf(slot, target)) {
        return false;
    }
    HidBackend& backend = CurrentHidBackend();
    uint8_t buffer[kReportBufferSize] = {};
    const size_t copy = PayloadCopyLength(length, target.reportLength);
    if (copy > 0 && data != nullptr) {
        std::memcpy(buffer + 1, data, copy);
    }
    const bool ok =
        backend.SetFeature(target.path, buffer, static_cast<size_t>(target.reportLength));
    Trace(true, ok, buffer, target.reportLength);
    return ok;
}

bool GetFeatureReport(uint8_t* data, int length, int slot) {
    SlotTarget target;
    if (!TargetOf(slot, target)) {
        return false;
    }
    HidBackend& backend = CurrentHidBackend();
    uint8_t buffer[kReportBufferSize] = {};
    const bool ok =
        backend.GetFeature(target.path, buffer, static_cast<size_t>(target.reportLength));
    Trace(false, ok, buffer, target.reportLength);
    if (!ok) {
        return false;
    }
    const size_t copy = PayloadCopyLength(length, target.reportLength);
    if (copy > 0 && data != nullptr) {
        std::memcpy(data, buffer + 1, copy);
    }
    return true;
}

void PreciseDelay(int ms) {
    Waiter& waiter = CurrentWaiter();
    waiter.Sleep(ms);
    waiter.Spin(ms);
}

}  // namespace dorvel
