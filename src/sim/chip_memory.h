#pragma once

#include <cstdint>
#include <vector>

#include "sim/chip_model.h"

namespace dorvel::sim {

// The flash of a simulated chip in image layout, and the checksums its boot loader reports.
//
// The checksum is the host's own sum (low 16 bits of the byte sum, or the 16-bit word sum) over
// [0, verifySpan), so a programmed chip reports exactly what the host computes over the bytes it
// sent plus the chip's own bytes. A main erase writes 0xFF cells, except that the last few cells
// of the erased range are lowered just enough that a blank chip sums to the family's blank
// checksum, whatever its own bytes hold. Programming overwrites cells (the loaders erase as they
// write where a flow sends no erase).
class ChipMemory {
public:
    explicit ChipMemory(const ChipModel& model);

    std::vector<uint8_t>& Bytes() { return m_bytes; }
    const std::vector<uint8_t>& Bytes() const { return m_bytes; }

    void EraseMain();                       // [ownBytes, verifySpan) to the blank pattern
    void EraseRange(int offset, int size);  // cells to 0xFF
    void FillUsed(uint32_t seed);           // old firmware in every cell a session may write
    bool Write(int offset, const uint8_t* data, int size);  // false when out of range

    uint16_t Checksum() const;  // what Get Check Sum / the plain 64-byte report carries
    uint16_t ByteSum16(int offset, int size) const;

private:
    void Calibrate(int begin, int end);

    ChipModel m_model;
    std::vector<uint8_t> m_bytes;
};

}  // namespace dorvel::sim
