#pragma once

#include <concepts>
#include <cstddef>
#include <cstdint>
#include <string>
#include <vector>

namespace dorvel {

struct HidCaps {
    uint16_t featureReportByteLength = 0;  // report ID byte included
    uint16_t numberFeatureValueCaps = 0;
};

struct HidAttributes {
    uint32_t size = 0;
    uint16_t vendorId = 0;
    uint16_t productId = 0;
    uint16_t versionNumber = 0;
};

// The device check's table holds 10 slots; a link that serves a gang holds up to 32 units.
inline constexpr int kHidSlotCount = 10;
inline constexpr int kHidGangSlotCount = 32;
inline constexpr int kHidTextSize = 256;  // 255 characters and the terminating NUL

struct HidDeviceSlot {
    int32_t slotNumber = 0;
    char devicePath[kHidTextSize] = {};
    char instanceText[kHidTextSize] = {};
    char portText[kHidTextSize] = {};  // where the device sits (HidInterfaceInfo::port), or its
                                       // instance when that is unknown
    HidCaps caps;
    HidAttributes attributes;
};

// A link's slots. The first kHidSlotCount are an array of their own, which the process-wide
// g_hidSlots names; a link of a larger capacity fills the others after them.
struct HidSlotArray {
    HidDeviceSlot first[kHidSlotCount] = {};
    HidDeviceSlot more[kHidGangSlotCount - kHidSlotCount] = {};

    template <std::integral Index>
    HidDeviceSlot& operator[](Index index) {
        return At(*this, static_cast<ptrdiff_t>(index));
    }
    template <std::integral Index>
    const HidDeviceSlot& operator[](Index index) const {
        return At(*this, static_cast<ptrdiff_t>(index));
    }

private:
    template <typename Self>
    static auto& At(Self& self, ptrdiff_t index) {
        return index < kHidSlotCount ? self.first[index] : self.more[index - kHidSlotCount];
    }
};

// The discovery state of the default link (hid_link.h) under its process-wide names. Only
// discovery writes it; a session on the default link reads its slots. g_hidSlots is the first
// kHidSlotCount slots: where the default link's capacity was raised (the command line), its
// slots are read through DefaultHidLink().Table().
extern HidDeviceSlot (&g_hidSlots)[kHidSlotCount];
extern int32_t& g_hidSlotCount;
extern int32_t& g_expectedFeatureLength;
extern uint32_t& g_lastDeviceVersion;

// Discovery on the default link.
int FindHidDevice(uint16_t vid, uint16_t pid);
int DVL_Find_HID(uint16_t vid, uint16_t pid);
int SetExpectedReportSize(int reportSize);
int GetHidDeviceCount();
bool GetHidDeviceInstance(char* text, int index);
uint32_t GetHidDeviceVersion();

// Interfaces of the last discovery whose VID and PID matched but which this user may not open.
// They get no slot (as any interface that cannot be opened); front ends use the list to tell the
// operator how to fix the permissions instead of only "not found".
const std::vector<std::string>& GetHidPermissionDenied();

// The rule file that grants access, named in every permission message.
inline constexpr const char* kUdevRuleName = "70-dorvel-isp.rules";

}  // namespace dorvel
