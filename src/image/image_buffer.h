#pragma once

#include <cstddef>
#include <cstdint>
#include <memory>
#include <span>

namespace dorvel {

// 256 KiB: the word-sum span of the largest family, so every chip's flash fits.
inline constexpr std::size_t kImageSize = 0x40000;

// The firmware image every loader writes and every session reads. Offset 0 is the first byte of
// the target's program memory; 8-bit chips keep one 16-bit word in two bytes (offset = 2 x word
// address). The storage is allocated once and never resized, so pointers handed to a session stay
// valid across loads (copies copy the bytes). A new buffer is zero-filled.
class ImageBuffer {
public:
    ImageBuffer();
    ImageBuffer(const ImageBuffer& other);
    ImageBuffer& operator=(const ImageBuffer& other);
    ~ImageBuffer() = default;

    std::uint8_t* data() { return m_bytes.get(); }
    const std::uint8_t* data() const { return m_bytes.get(); }
    static constexpr std::size_t size() { return kImageSize; }
    std::uint8_t& operator[](std::size_t offset) { return m_bytes[offset]; }
    std::uint8_t operator[](std::size_t offset) const { return m_bytes[offset]; }
    std::span<std::uint8_t, kImageSize> bytes() {
        return std::span<std::uint8_t, kImageSize>(data(), kImageSize);
    }
    std::span<const std::uint8_t, kImageSize> bytes() const {
        return std::span<const std::uint8_t, kImageSize>(data(), kImageSize);
    }

    void Fill(std::uint8_t value);

private:
    std::unique_ptr<std::uint8_t[]> m_bytes;
};

// Value of the bytes a HEX or BIN load does not supply, by chip row: two 32-bit chips erase to
// 0x00, every other chip to 0xFF.
std::uint8_t FillValueForRow(int chipRow);

}  // namespace dorvel
