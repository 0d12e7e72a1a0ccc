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
    char portText[kHidTextSize] = {};    // where the device sits (HidInterfaceInfo::port), or its
                                         // instance when that is unknown
    char serialText[kHidTextSize] = {};  // the USB serial number, empty when none
    char manufacturerText[kHidTextSize] = {};  // the USB manufacturer string
    char productText[kHidTextSize] = {};       // the USB product string
    HidCaps caps;
    HidAttributes attributes;
};

// A link's slots: the device check's kHidSlotCount first, then those only a link of a larger
// capacity fills.
struct HidSlotArray {
    HidDeviceSlot first[kHidSlotCount] = {};
    HidDeviceSlot more[kHidGangSlotCount - kHidSlotCount] = {};

    template <std::integral Index>
    HidDeviceSlot& operator[](Index index) {
        return At(static_cast<ptrdiff_t>(index));
    }
    template <std::integral Index>
    const HidDeviceSlot& operator[](Index index) const {
        return At(static_cast<ptrdiff_t>(index));
    }

private:
    HidDeviceSlot& At(ptrdiff_t index) {
        return index < kHidSlotCount ? first[index] : more[index - kHidSlotCount];
    }
    const HidDeviceSlot& At(ptrdiff_t index) const {
        return index < kHidSlotCount ? first[index] : more[index - kHidSlotCount];
    }
};

// The rule file that grants access, named in every permission message.
inline constexpr const char* kUdevRuleName = "70-dorvel-isp.rules";

}  // namespace dorvel
