// The default link and the process-wide names that stand for it.
#include "hid/feature_report.h"
#include "hid/hid_backend.h"
#include "hid/hid_link.h"
#include "hid/hid_slots.h"
#include "hid/report_trace.h"
#include "hid/wait.h"

namespace dorvel {
namespace {

// One process-wide link; every free function below forwards to it.
HidLink g_defaultHidLink;

}  // namespace

// These references point into the link's table. Code using the old global names therefore reads
// and writes the very table that discovery fills and RestoreTable replaces.
HidDeviceSlot (&g_hidSlots)[kHidSlotCount] = g_defaultHidLink.m_table.devices.first;
int32_t& g_hidSlotCount = g_defaultHidLink.m_table.count;
int32_t& g_expectedFeatureLength = g_defaultHidLink.m_table.expectedFeatureLength;
uint32_t& g_lastDeviceVersion = g_defaultHidLink.m_table.lastDeviceVersion;

HidLink& DefaultHidLink() {
    return g_defaultHidLink;
}

HidBackend& PlatformHidBackend() {
    return g_defaultHidLink.PlatformBackend();
}
HidBackend& CurrentHidBackend() {
    return g_defaultHidLink.GetBackend();
}
// nullptr makes the link use its platform backend again.
void SetHidBackend(HidBackend* backend) {
    g_defaultHidLink.SetBackend(backend);
}

void SetReportTrace(ReportTrace* trace) {
    g_defaultHidLink.SetTrace(trace);
}
ReportTrace* CurrentReportTrace() {
    return g_defaultHidLink.GetTrace();
}

int DVL_Find_HID(uint16_t vid, uint16_t pid) {
    return g_defaultHidLink.FindHidDevice(vid, pid);
}
// Same result as DVL_Find_HID; both fill the default link's slots.
int FindHidDevice(uint16_t vid, uint16_t pid) {
    return DVL_Find_HID(vid, pid);
}
int SetExpectedReportSize(int reportSize) {
    return g_defaultHidLink.SetExpectedReportSize(reportSize);
}
int GetHidDeviceCount() {
    return g_defaultHidLink.DeviceCount();
}
bool GetHidDeviceInstance(char* text, int index) {
    return g_defaultHidLink.DeviceInstance(text, index);
}
uint32_t GetHidDeviceVersion() {
    return g_defaultHidLink.DeviceVersion();
}
const std::vector<std::string>& GetHidPermissionDenied() {
    return g_defaultHidLink.PermissionDenied();
}

bool SetFeatureReport(const uint8_t* data, int length, int slot) {
    return g_defaultHidLink.SetFeatureReport(data, length, slot);
}
bool GetFeatureReport(uint8_t* data, int length, int slot) {
    return g_defaultHidLink.GetFeatureReport(data, length, slot);
}
// This wait ends early when the default link's stop token is requested.
void PreciseDelay(int ms) {
    g_defaultHidLink.PreciseDelay(ms);
}

}  // namespace dorvel
