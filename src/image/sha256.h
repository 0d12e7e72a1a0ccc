#pragma once

#include <array>
#include <cstddef>
#include <cstdint>
#include <span>
#include <string>

#include "image/status.h"

namespace dorvel {

// SHA-256 of bytes given piece by piece, as a file is read.
class Sha256 {
public:
    void Update(const uint8_t* data, size_t size);
    // 64 lower-case hexadecimal digits; once, after the last Update.
    std::string HexDigest();

private:
    void Compress();

    std::array<uint32_t, 8> m_state = {0x6a09e667, 0xbb67ae85, 0x3c6ef372, 0xa54ff53a,
                                       0x510e527f, 0x9b05688c, 0x1f83d9ab, 0x5be0cd19};
    std::array<uint8_t, 64> m_block{};
    size_t m_used = 0;
    uint64_t m_length = 0;
};

// SHA-256 of bytes, as 64 lower-case hexadecimal digits. A record names the exact firmware a unit
// got, whatever the file was called.
std::string Sha256Hex(std::span<const uint8_t> bytes);

// SHA-256 of a whole file; the message names the file when it cannot be read.
Status Sha256OfFile(const std::string& path, std::string& hex);

}  // namespace dorvel
