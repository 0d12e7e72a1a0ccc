// Intel HEX files come from suppliers and colleagues; the reader places their records into the
// image buffer that a session later sends to the chip.

#include <algorithm>
#include <cstddef>
#include <cstdint>
#include <cstring>
#include <vector>

#include "fuzz_support.h"
#include "image/hex_reader.h"
#include "image/image_buffer.h"

using namespace dorvel;

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
    if (size < 1) {
        return 0;
    }
    // The first byte picks the fill value (0x00 or 0xFF as the chips erase, or any other).
    const uint8_t fill = data[0];
    const std::string path = fuzz::WriteScratchFile("image.hex", data + 1, size - 1);
    static ImageBuffer image;
    fuzz::ScriptedPrompts prompts;
    const HexLoadResult result = ReadHexFile(path, image, fill, prompts);

    fuzz::Require(prompts.messages.size() <= 1, "more than one message for one file");
    fuzz::Require(prompts.questions == 0, "the reader asked a question");
    if (!prompts.messages.empty()) {
        fuzz::Require(result.count == 0, "a file with a message was accepted");
    }
    if (result.count == 0) {
        fuzz::Require(result.endOffset == 0, "a refused file reports an end offset");
        return 0;
    }
    fuzz::Require(result.endOffset <= kImageSize, "end offset past the image");
    fuzz::Require(result.endOffset > 0, "bytes placed below offset 0");
    // One memcmp over the rest of the buffer: a byte loop here would cost more than the read.
    static std::vector<uint8_t> fillBytes(kImageSize);
    if (fillBytes[0] != fill) {
        std::fill(fillBytes.begin(), fillBytes.end(), fill);
    }
    fuzz::Require(std::memcmp(image.data() + result.endOffset, fillBytes.data(),
                              kImageSize - result.endOffset) == 0,
                  "a byte past the end offset is not the fill value");
    return 0;
}
