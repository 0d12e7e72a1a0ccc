#pragma once

#include <cstdint>
#include <span>
#include <string>

#include "config/config_result.h"

namespace dorvel {

// SHA-256 of bytes, as 64 lower-case hexadecimal digits. A record names the exact firmware a unit
// got, whatever the file was called.
std::string Sha256Hex(std::span<const uint8_t> bytes);

// SHA-256 of a whole file; the message names the file when it cannot be read.
ConfigResult Sha256OfFile(const std::string& path, std::string& hex);

}  // namespace dorvel
