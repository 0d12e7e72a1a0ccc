/*
 * Checksum helpers: a 32-bit sum of bytes and a 16-bit sum of little-endian words.
 */
#include "isp/session_util.h"

namespace dorvel {

uint32_t ByteSum(const uint8_t* data, int count) {
    uint32_t sum = 0;
    for (int i = 0; i < count; ++i) {
        sum += data[i];
    }
    return sum;
}

uint16_t WordSum(const uint8_t* data, int count) {
    uint32_t sum = 0;
    // With count 5, the words at bytes 0 and 2 are summed.
    for (int i = 0; i + 1 < count; i += 2) {
        sum += static_cast<uint32_t>(data[i] | (data[i + 1] << 8));
    }
    return static_cast<uint16_t>(sum);
}

}  // namespace dorvel
