#include "sim/chip_memory.h"

#include <algorithm>
#include <cstring>

namespace dorvel::sim {
namespace {

constexpr uint8_t kErased = 0xFF;

uint16_t WordSum16(const std::vector<uint8_t>& bytes, int offset, int size) {
    uint32_t sum = 0;
    for (int i = offset; i + 1 < offset + size; i += 2) {
        sum += static_cast<uint32_t>(bytes[i] | (bytes[i + 1] << 8));
    }
    return static_cast<uint16_t>(sum);
}

}  // namespace

ChipMemory::ChipMemory(const ChipModel& model)
    : m_model(model), m_bytes(static_cast<size_t>(model.flashSize), kErased) {}

void ChipMemory::EraseMain() {
    const int begin = std::min(m_model.ownBytes, m_model.verifySpan);
    EraseRange(begin, m_model.verifySpan - begin);
    Calibrate(begin, m_model.verifySpan);
}

void ChipMemory::EraseRange(int offset, int size) {
    if (offset < 0 || size <= 0 || offset + size > m_model.flashSize) {
        return;
    }
    std::fill_n(m_bytes.begin() + offset, size, kErased);
}

// Lowers the top cells of [begin, end) until the whole span sums to the blank checksum. Cells
// only go down from 0xFF: at most 257 bytes for a byte sum, one word for a word sum.
void ChipMemory::Calibrate(int begin, int end) {
    uint16_t excess = static_cast<uint16_t>(Checksum() - m_model.blankChecksum);
    if (m_model.sum == SumKind::kWordSum) {
        if (excess != 0 && end - 2 >= begin) {
            const auto word = static_cast<uint16_t>(0xFFFF - excess);
            m_bytes[end - 2] = static_cast<uint8_t>(word & 0xFF);
            m_bytes[end - 1] = static_cast<uint8_t>(word >> 8);
        }
        return;
    }
    for (int i = end - 1; excess != 0 && i >= begin; --i) {
        const auto step = static_cast<uint8_t>(std::min<int>(excess, kErased));
        m_bytes[i] = static_cast<uint8_t>(kErased - step);
        excess = static_cast<uint16_t>(excess - step);
    }
}

// A deterministic stand-in for the firmware a chip in the field already carries: anything but
// blank, so that a flow which skipped its erase is caught by the blank check.
void ChipMemory::FillUsed(uint32_t seed) {
    uint32_t state = seed * 2654435761u + 0x9E3779B9u;
    for (int i = m_model.ownBytes; i < m_model.flashSize; ++i) {
        state ^= state << 13;
        state ^= state >> 17;
        state ^= state << 5;
        m_bytes[i] = static_cast<uint8_t>(state >> 24);
    }
}

bool ChipMemory::Write(int offset, const uint8_t* data, int size) {
    if (offset < 0 || size < 0 || offset + size > m_model.flashSize) {
        return false;
    }
    std::memcpy(m_bytes.data() + offset, data, static_cast<size_t>(size));
    return true;
}

uint16_t ChipMemory::Checksum() const {
    if (m_model.sum == SumKind::kWordSum) {
        return WordSum16(m_bytes, 0, m_model.verifySpan);
    }
    return ByteSum16(0, m_model.verifySpan);
}

uint16_t ChipMemory::ByteSum16(int offset, int size) const {
    uint32_t sum = 0;
    for (int i = offset; i < offset + size; ++i) {
        sum += m_bytes[i];
    }
    return static_cast<uint16_t>(sum);
}

}  // namespace dorvel::sim
