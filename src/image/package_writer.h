#pragma once

#include <chrono>
#include <cstddef>
#include <cstdint>
#include <optional>
#include <string>
#include <vector>

#include "image/status.h"

namespace dorvel {

// The packaging step: a copy of the program that carries an update package.
struct PackageOptions {
    std::string executablePath;         // the program to copy
    std::string chipName;               // a name of the chip-name map
    std::string firmwarePath;           // KR8 for 8-bit chips, HEX or BIN (by name) for the others
    std::string password = "47018253";  // 8 decimal digits
    std::string vid = "2E7B";           // 4 hexadecimal digits
    std::string pid = "9423";           // 4 hexadecimal digits
    int codeSecurity = 0;               // 0 to 3
    std::string settingsPath;  // folder holding UISettings.ini, or a zip of it; empty for none
    std::string outPath;
    // The time written into the package; the current time when not given.
    std::optional<std::chrono::system_clock::time_point> buildTime;
};

struct PackageResult {
    Status status = Status::Ok();  // what the user must fix when no package was written
    std::string summary;           // what was written
    std::size_t imageLength = 0;
    std::string checksum;  // 4 upper-case hex digits
};

PackageResult WritePackage(const PackageOptions& options);

// Number of image bytes, from offset 0, that the sessions of a chip row program, verify or read
// (program blocks, checksum ranges, version stamp, code options), over every family record the
// row's sessions can select. A package image at least this long programs exactly what the same
// firmware programs in file mode.
std::size_t FlowCoverLength(int chipRow);

// "Build time:YYYY/MM/DD HH:MM" in local time.
std::string BuildTimeText(std::chrono::system_clock::time_point when);

// 16-bit sum of the little-endian words of `bytes` (a last odd byte counts as a low byte), as 4
// upper-case hex digits.
std::string ImageChecksumText(const std::uint8_t* bytes, std::size_t length);

}  // namespace dorvel
