#pragma once

#include <cstddef>
#include <cstdint>
#include <string>
#include <vector>

#include "image/file_digest.h"
#include "image/image_buffer.h"

namespace dorvel {

enum ImageKind : std::int32_t { kImageKindNone = 0, kImageKindHex = 1, kImageKindBin = 2 };

// The kind a chosen path names, by the first ".hex" (else the first ".bin") that starts after the
// path's first character; case-sensitive, so upper-case extensions name no kind.
ImageKind ImageKindOfPath(const std::string& path);

// The file's name without its last extension, as a file dialog reports the title.
std::string FileTitle(const std::string& path);

// The rolling-code INI file that belongs to an image file: its folder (with the trailing '/'),
// its title and ".INI"; a path without a folder gives the name alone.
std::string CompanionIniPath(const std::string& path);

enum class BinStatus { kLoaded, kOpenFailed, kTooLarge, kReadFailed };

struct BinLoadResult {
    BinStatus status = BinStatus::kOpenFailed;
    std::size_t length = 0;  // bytes read from offset 0 (0 for an empty file)
    std::string sha256;      // of the bytes read; empty with kSkip
};

// Fills the whole image with `fill`, then reads a BIN file of at most 262,144 bytes into it from
// offset 0.
BinLoadResult LoadBinFile(const std::string& path, ImageBuffer& image, std::uint8_t fill,
                          FileDigest digest = FileDigest::kTake);

// KR8 container: a 256-byte header naming the chip, then the program image.
inline constexpr std::size_t kKr8HeaderSize = 256;
inline constexpr std::size_t kKr8FileCap = 0x8400;  // longer files are read as this long

enum class Kr8Status { kRead, kOpenFailed, kReadFailed, kTooShort };

struct Kr8File {
    Kr8Status status = Kr8Status::kOpenFailed;
    std::string systemError;          // the system's text when opening or reading failed
    std::string header;               // the header as text, up to its first zero byte
    std::vector<std::uint8_t> image;  // the bytes after the header, up to the cap
    std::string sha256;               // of the file's bytes as read
};

// Reads a KR8 file, taking at most `fileCap` bytes of it into account. A file that does not reach
// past its header is kTooShort.
Kr8File ReadKr8File(const std::string& path, std::size_t fileCap = kKr8FileCap);

// True when the header text names the chip (exact, case-sensitive substring).
bool Kr8HeaderNamesChip(const Kr8File& file, const std::string& chipName);

}  // namespace dorvel
