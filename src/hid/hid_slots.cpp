// Discovery: which interfaces of one VID and PID get a device slot.
#include <algorithm>
#include <cstring>

#include "hid/hid_link.h"

namespace dorvel {
namespace {

void CopyText(char (&target)[kHidTextSize], const std::string& text) {
    const size_t length = text.size() < kHidTextSize ? text.size() : kHidTextSize - 1;
    std::memcpy(target, text.data(), length);
    target[length] = '\0';
}

// Interfaces are told apart by report length and report ID alone: a composite product's keyboard
// has other report lengths or report IDs than its vendor interface.
bool Qualifies(const HidInterfaceInfo& info, int32_t expectedFeatureLength) {
    const uint8_t reportId = info.featureValueCapCount == 0 ? 0 : info.firstFeatureReportId;
    return info.hasDescriptor && info.featureReportByteLength == expectedFeatureLength &&
           reportId == 0;
}

void FillSlot(HidDeviceSlot& slot, int index, const HidInterfaceInfo& info) {
    slot.slotNumber = index;
    CopyText(slot.devicePath, info.path);
    CopyText(slot.instanceText, info.instance.empty() ? info.path : info.instance);
    CopyText(slot.portText, !info.port.empty() ? info.port : slot.instanceText);
    CopyText(slot.serialText, info.serialNumber);
    CopyText(slot.manufacturerText, info.manufacturer);
    CopyText(slot.productText, info.product);
    slot.caps.featureReportByteLength = info.featureReportByteLength;
    slot.caps.numberFeatureValueCaps = info.featureValueCapCount;
    slot.attributes.size = sizeof(HidAttributes);
    slot.attributes.vendorId = info.vendorId;
    slot.attributes.productId = info.productId;
    slot.attributes.versionNumber = info.versionNumber;
}

}  // namespace

// hidraw, and SetupAPI's HID interface class, list every HID interface whatever its class, so one
// pass stands for the three class passes of the discovery this program was first written with.
int HidLink::FindHidDevice(uint16_t vid, uint16_t pid) {
    HidSlotTable& table = m_table;
    table.count = 0;
    table.surplus = 0;
    std::memset(static_cast<void*>(&table.devices), 0, sizeof table.devices);
    table.permissionDenied.clear();
    table.inUse.clear();

    HidBackend& backend = GetBackend();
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
                table.permissionDenied.push_back(info.path);
            } else if (status == HidOpenStatus::kInUse) {
                table.inUse.push_back(info.path);
            }
            continue;
        }
        table.lastDeviceVersion = info.versionNumber;
        // Paths too long to store are skipped.
        if (!Qualifies(info, table.expectedFeatureLength) || info.path.size() >= kHidTextSize) {
            continue;
        }
        // A full table skips the interface but counts it, so that a front end can tell the
        // operator that units are attached which it will not program.
        if (filled >= table.capacity) {
            ++table.surplus;
            continue;
        }
        FillSlot(table.devices[filled], filled, info);
        ++filled;
    }
    if (filled > 0) {
        table.count = filled;
    }
    return filled;
}

int HidLink::SetExpectedReportSize(int reportSize) {
    m_table.expectedFeatureLength = reportSize + 1;
    return m_table.expectedFeatureLength;
}

void HidLink::SetSlotCapacity(int capacity) {
    m_table.capacity = std::clamp(capacity, 1, kHidGangSlotCount);
}

bool HidLink::DeviceInstance(char* text, int index) const {
    if (text == nullptr || index < 0 || index >= m_table.count) {
        return false;
    }
    std::memcpy(text, m_table.devices[index].instanceText, kHidTextSize);
    return true;
}

}  // namespace dorvel
