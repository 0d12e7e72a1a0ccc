#pragma once

#include <cstddef>
#include <cstdint>
#include <string>

#include "image/resource_source.h"

namespace dorvel {

// Numeric IDs of the update package's resources.
enum PackageResource : std::uint32_t {
    kResourceImage = 4000,         // raw image bytes from offset 0
    kResourcePassword = 4007,      // UTF-16LE, 8 decimal digits
    kResourceVid = 4008,           // UTF-16LE, 4 hexadecimal digits
    kResourcePid = 4009,           // UTF-16LE, 4 hexadecimal digits
    kResourceChipName = 4010,      // UTF-16LE, a name of the chip-name map
    kResourceSettings = 4011,      // zip archive, entries under "Settings\"
    kResourceCodeSecurity = 4012,  // one byte, 0 to 3
    kResourceBuildTime = 4013,     // UTF-16LE, "Build time:YYYY/MM/DD HH:MM"
    kResourceChecksum = 4014,      // UTF-16LE, 4 upper-case hex digits
};

// Text resources are read through a zero-filled 520-byte area that always keeps its last
// character zero, so a longer text is cut to 259 characters.
inline constexpr std::size_t kTextResourceArea = 520;
inline constexpr std::size_t kMaxTextResourceChars = kTextResourceArea / 2 - 1;

// A text resource as UTF-8; empty when the resource is missing.
std::string ReadTextResource(const ResourceSource& resources, std::uint32_t id);

// Largest package image a chip family accepts; 0 for a family type without a limit (refused).
std::size_t PackageImageLimit(std::int32_t familyType);

}  // namespace dorvel
