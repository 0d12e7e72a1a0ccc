// BIN files through the window's HEX/BIN load action: taken whole from offset 0 when they fit
// the image, refused when they are larger. The size is chosen by the input, so the limit is
// reached without megabyte inputs (the file is sparse past the input's bytes).

#include <fcntl.h>
#include <unistd.h>

#include <algorithm>
#include <cstddef>
#include <cstdint>
#include <cstring>
#include <vector>

#include "fuzz_support.h"
#include "image/headless_image_host.h"
#include "image/image_files.h"
#include "image/image_loader.h"
#include "isp/chip_table.h"

using namespace dorvel;

namespace {

// Byte 0: 0 to 127 a file of exactly the input's remaining bytes; otherwise the file is
// extended with zero bytes to a size near the limit (bytes 1, 2 give the distance).
size_t ChosenSize(const uint8_t* data, size_t size) {
    if (data[0] < 0x80) {
        return size - 4;
    }
    const int distance = ((data[1] << 8) | data[2]) % 1025 - 512;
    return std::max(size - 4, static_cast<size_t>(static_cast<long>(kImageSize) + distance));
}

std::string WriteBin(const uint8_t* data, size_t size, size_t fileSize) {
    const std::string path = fuzz::WriteScratchFile("image.bin", data, size);
    if (fileSize > size) {
        fuzz::Require(::truncate(path.c_str(), static_cast<off_t>(fileSize)) == 0,
                      "scratch file cannot be extended");
    }
    return path;
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
    if (size < 4) {
        return 0;
    }
    const size_t fileSize = ChosenSize(data, size);
    const int row = data[3] % kTargetChipCount;
    const uint8_t* content = data + 4;
    const size_t contentSize = size - 4;
    const std::string path = WriteBin(content, contentSize, fileSize);

    static ImageLoadState state;
    state.chipIndex = row;
    state.image.Fill(0x5A);
    HeadlessImageLoadHost host;
    fuzz::ScriptedPrompts prompts;
    prompts.fileToOpen = path;
    ImageLoader loader(state, host, prompts);
    const size_t loaded = loader.OpenImageFile();

    const uint8_t fill = FillValueForRow(row);
    if (fileSize > kImageSize) {
        fuzz::Require(loaded == 0, "a file larger than the image was loaded");
        return 0;
    }
    fuzz::Require(loaded == fileSize || (fileSize == 0 && loaded == 0),
                  "loaded length is not the file's", std::to_string(loaded));
    // Whole-buffer comparisons through memcmp: a byte loop here would cost more than the load.
    static const std::vector<uint8_t> zeros(kImageSize, 0x00);
    static const std::vector<uint8_t> ones(kImageSize, 0xFF);
    const uint8_t* fillBytes = fill == 0x00 ? zeros.data() : ones.data();
    fuzz::Require(fill == 0x00 || fill == 0xFF, "a row erases to neither 0x00 nor 0xFF");
    const size_t fromInput = std::min(contentSize, fileSize);
    fuzz::Require(std::memcmp(state.image.data(), content, fromInput) == 0,
                  "image differs from the file");
    fuzz::Require(
        std::memcmp(state.image.data() + fromInput, zeros.data(), fileSize - fromInput) == 0,
        "sparse part of the file not loaded as zero");
    fuzz::Require(std::memcmp(state.image.data() + fileSize, fillBytes, kImageSize - fileSize) == 0,
                  "byte past the file is not the row's fill");
    return 0;
}
