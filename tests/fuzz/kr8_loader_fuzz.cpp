// KR8 containers (a 256-byte header naming the chip, then the image) through the window's load
// action, as an operator opens one for an 8-bit chip.

#include <algorithm>
#include <cstddef>
#include <cstdint>
#include <cstring>

#include "fuzz_support.h"
#include "image/headless_image_host.h"
#include "image/image_files.h"
#include "image/image_loader.h"
#include "isp/chip_table.h"

using namespace dorvel;

namespace {

// The 8-bit rows: the chips a KR8 file is loaded for.
int EightBitRow(uint8_t pick) {
    int rows[kTargetChipCount];
    int count = 0;
    for (int row = 0; row < kTargetChipCount; ++row) {
        if (g_targetChips[row].familyType == kFamily8Bit) {
            rows[count++] = row;
        }
    }
    return rows[pick % count];
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
    if (size < 2) {
        return 0;
    }
    // Byte 0 picks the chip, byte 1 a small file cap (else the product's own) to reach the cap
    // rule without megabyte inputs.
    const int row = EightBitRow(data[0]);
    const size_t cap = data[1] < 0x80 ? kKr8FileCap : kKr8HeaderSize + data[1];
    const uint8_t* file = data + 2;
    const size_t length = size - 2;
    const std::string path = fuzz::WriteScratchFile("image.kr8", file, length);

    const Kr8File read = ReadKr8File(path, cap);
    const size_t taken = std::min(length, cap);
    if (taken <= kKr8HeaderSize) {
        fuzz::Require(read.status == Kr8Status::kTooShort, "a file without an image was read");
    } else {
        fuzz::Require(read.status == Kr8Status::kRead, "a complete file was refused");
        fuzz::Require(read.image.size() == taken - kKr8HeaderSize, "wrong image length");
        fuzz::Require(std::equal(read.image.begin(), read.image.end(), file + kKr8HeaderSize),
                      "image bytes differ from the file");
        fuzz::Require(
            read.header.size() <= kKr8HeaderSize && read.header.find('\0') == std::string::npos,
            "header text runs past its zero byte or the header");
    }

    static ImageLoadState state;
    state.image.Fill(0x5A);
    HeadlessImageLoadHost host;
    fuzz::ScriptedPrompts prompts;
    prompts.fileToOpen = path;
    ImageLoader loader(state, host, prompts);
    loader.LoadFileForChip(g_targetChips[row].name);

    const bool names = read.status == Kr8Status::kRead && Kr8HeaderNamesChip(read, state.chipName);
    if (length <= kKr8FileCap && length > kKr8HeaderSize && names) {
        fuzz::Require(host.imageLoaded, "a file naming the chip was not loaded");
        const size_t imageLength = std::min(length, kKr8FileCap) - kKr8HeaderSize;
        fuzz::Require(std::memcmp(state.image.data(), file + kKr8HeaderSize, imageLength) == 0,
                      "loaded image differs from the file");
        fuzz::Require(state.image[imageLength] == 0x5A, "bytes past the file were overwritten");
    }
    if (!host.imageLoaded) {
        fuzz::Require(state.image[0] == 0x5A, "a refused file changed the image");
    }
    return 0;
}
