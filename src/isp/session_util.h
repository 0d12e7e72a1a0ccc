#pragma once

#include <cstdint>

namespace dorvel {

// Sum of the first count bytes as unsigned 32-bit; count 0 or less gives 0.
uint32_t ByteSum(const uint8_t* data, int count);

// Sum of the little-endian 16-bit words in the first count bytes, kept to 16 bits. An odd last
// byte is not part of any word and is left out.
uint16_t WordSum(const uint8_t* data, int count);

}  // namespace dorvel
