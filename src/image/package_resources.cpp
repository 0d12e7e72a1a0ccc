/*
 * Reads the update package's text resources as UTF-8 and gives the largest package image each chip
 * family accepts.
 */
#include "image/package_resources.h"

#include <algorithm>
#include <array>

#include "image/utf16.h"
#include "isp/chip_table.h"

namespace dorvel {

std::string ReadTextResource(const ResourceSource& resources, std::uint32_t id) {
    const auto bytes = resources.Find(id);
    if (!bytes) {
        return {};
    }
    std::array<std::uint8_t, kTextResourceArea> area{};
    // At most 518 bytes are copied, so the area's last UTF-16 unit stays zero. A 600-byte text
    // therefore keeps 259 characters.
    const std::size_t copied = std::min(bytes->size(), kTextResourceArea - 2);
    std::copy_n(bytes->begin(), copied, area.begin());
    return DecodeUtf16Le(area);
}

std::size_t PackageImageLimit(std::int32_t familyType) {
    switch (familyType) {
        case kFamily8Bit:
            return 0x8400;
        case kFamily32Bit:
        case kFamily8051:
            return 0x40000;
        default:
            return 0;
    }
}

}  // namespace dorvel
