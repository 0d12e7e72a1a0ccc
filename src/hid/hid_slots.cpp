#include "hid/hid_slots.h"

#include <cstring>

#include "hid/hid_backend.h"

namespace dorvel {

HidDeviceSlot g_hidSlots[kHidSlotCount];
int32_t g_hidSlotCount = 0;
int32_t g_expectedFeatureLength = 9;
uint32_t g_lastDeviceVersion = 0;

namespace {

std::vector<std::string> g_permissionDenied;

void CopyText(char (&target)[kHidTextSize], const std::string& text) {
    const size_t length = text.size() < kHidTextSize ? text.size() : kHidTextSize - 1;
    std::memcpy(target, text.data(), length);
    target[length] = '\0';
}

// Interfaces are told apart by report length and report ID alone: a composite product's keyboard
// has other report lengths or report IDs than its vendor interface.
bool Qualifies(const HidInterfaceInfo& info) {
    const uint8_t reportId = info.featureValueCapCount == 0 ? 0 : info.firstFeatureReportId;
    return info.hasDescriptor && info.featureReportByteLength == g_expectedFeatureLength &&
           reportId == 0;
}

void FillSlot(int index, const HidInterfaceInfo& info) {
    HidDeviceSlot& slot = g_hidSlots[index];
    slot.slotNumber = index;
    CopyText(slot.devicePath, info.path);
    CopyText(slot.instanceText, info.instance.empty() ? info.path : info.instance);
    slot.caps.featureReportByteLength = info.featureReportByteLength;
    slot.caps.numberFeatureValueCaps = info.featureValueCapCount;
    slot.attributes.size = sizeof(HidAttributes);
    slot.attributes.vendorId = info.vendorId;
    slot.attributes.productId = info.productId;
    slot.attributes.versionNumber = info.versionNumber;
}

}  // namespace

int DVL_Find_HID(uint16_t vid, uint16_t pid) {
    g_hidSlotCount = 0;
    std::memset(static_cast<void*>(g_hidSlots), 0, sizeof g_hidSlots);
    g_permissionDenied.clear();

    HidBackend& backend = CurrentHidBackend();
    int filled = 0;
    for (const HidInterfaceInfo& info : backend.Enumerate()) {
        if (info.vendorId != vid || info.productId != pid) {
            continue;
        }
        // An interface that cannot be opened shows no attributes, so it does not match; the
        // permission case is remembered so the operator can be told how to fix it.
        const HidOpenStatus status = backend.Probe(info.path);
        if (status != HidOpenStatus::kOk) {
            if (status == HidOpenStatus::kPermissionDenied) {
                g_permissionDenied.push_back(info.path);
            }
            continue;
        }
        g_lastDeviceVersion = info.versionNumber;
        // Surplus interfaces beyond the table and paths too long to store are skipped.
        if (!Qualifies(info) || filled >= kHidSlotCount || info.path.size() >= kHidTextSize) {
            continue;
        }
        FillSlot(filled, info);
        ++filled;
    }
    if (filled > 0) {
        g_hidSlotCount = filled;
    }
    return filled;
}

// hidraw lists every HID interface whatever its class, so one pass stands for the platform's
// three class passes.
int FindHidDevice(uint16_t vid, uint16_t pid) { return DVL_Find_HID(vid, pid); }

int SetExpectedReportSize(int reportSize) {
    g_expectedFeatureLength = reportSize + 1;
    return g_expectedFeatureLength;
}

int GetHidDeviceCount() { return g_hidSlotCount; }

bool GetHidDeviceInstance(char* text, int index) {
    if (text == nullptr || index < 0 || index >= g_hidSlotCount) {
        return false;
    }
    std::memcpy(text, g_hidSlots[index].instanceText, kHidTextSize);
    return true;
}

uint32_t GetHidDeviceVersion() { return g_lastDeviceVersion; }

const std::vector<std::string>& GetHidPermissionDenied() { return g_permissionDenied; }

}  // namespace dorvel
