#pragma once

#include <cstddef>
#include <cstdint>
#include <string>

#include "image/file_digest.h"
#include "image/image_buffer.h"
#include "image/user_prompts.h"

namespace dorvel {

struct HexLoadResult {
    std::size_t count = 0;      // data bytes placed; 0 when the file was not accepted
    std::size_t endOffset = 0;  // one past the highest image offset written
    std::string sha256;         // of the file's bytes as they were read; empty with kSkip
};

// Reads one Intel HEX file into the image: the whole buffer is filled with `fill` first (also
// when the file cannot be opened), then data records are placed at the upper address base plus
// their load address. The reader shows its own messages (a bad checksum, text after the end
// record, a record outside the image, a line too long, a read error) and returns a zero count for
// them; a file that cannot be opened or places no byte gives zero without a message. On failure
// the bytes already placed stay in the buffer.
HexLoadResult ReadHexFile(const std::string& path, ImageBuffer& image, std::uint8_t fill,
                          UserPrompts& prompts, FileDigest digest = FileDigest::kTake);

// The same, returning only the count that callers test for zero.
std::size_t LoadHexFile(const std::string& path, ImageBuffer& image, std::uint8_t fill,
                        UserPrompts& prompts);

}  // namespace dorvel
