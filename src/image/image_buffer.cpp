/*
 * Allocates each buffer's fixed 256 KiB storage once, copies it byte for byte between buffers, and
 * picks the value that loaders fill unsupplied bytes with, based on the chip row.
 */
#include "image/image_buffer.h"

#include <algorithm>

namespace dorvel {

namespace {

constexpr int kZeroFillRows[] = {13, 14};  // KR32M82, KR32M32B

}  // namespace

// make_unique for an array value-initialises it, which is what makes a new buffer zero-filled.
ImageBuffer::ImageBuffer() : m_bytes(std::make_unique<std::uint8_t[]>(kImageSize)) {}

ImageBuffer::ImageBuffer(const ImageBuffer& other) : ImageBuffer() {
    std::copy_n(other.data(), kImageSize, data());
}

ImageBuffer& ImageBuffer::operator=(const ImageBuffer& other) {
    if (this != &other) {
        std::copy_n(other.data(), kImageSize, data());
    }
    return *this;
}

void ImageBuffer::Fill(std::uint8_t value) {
    std::fill_n(data(), kImageSize, value);
}

std::uint8_t FillValueForRow(int chipRow) {
    const bool zeroFill = std::find(std::begin(kZeroFillRows), std::end(kZeroFillRows), chipRow) !=
                          std::end(kZeroFillRows);
    return zeroFill ? 0x00 : 0xFF;
}

}  // namespace dorvel
