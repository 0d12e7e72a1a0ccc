/*
 * Decides from a bitmap's first 54 bytes and the file's length whether the skin window could load
 * the picture, and turns the outcome into warning lines. CheckSkinPicture reads at most those
 * bytes and hands them to CheckBitmapBytes, which settles a status and a problem text.
 * SettingsLookWarnings runs that check on each picture from SkinPictureFiles and adds lines for a
 * missing settings file and missing look keys. Problem texts are sentence fragments that
 * PictureWarning places after the picture's name.
 */
#include "config/skin_picture_check.h"

#include <fstream>
#include <iterator>

#include "platform/paths.h"

namespace dorvel {
namespace {

constexpr size_t kFileHeaderSize = 14;
constexpr size_t kCoreHeaderSize = 12;  // the oldest header: 16-bit width and height
constexpr size_t kInfoHeaderSize = 40;
constexpr size_t kHeaderBytes = kFileHeaderSize + kInfoHeaderSize;

enum Compression : uint32_t { kRgb = 0, kRle8 = 1, kRle4 = 2, kBitFields = 3 };

// Little-endian reads; the caller must keep at to at+1 (or at+3) inside b, as the size checks
// before each use do.
uint32_t U16(const std::vector<uint8_t>& b, size_t at) {
    return static_cast<uint32_t>(b[at]) | static_cast<uint32_t>(b[at + 1]) << 8;
}
uint32_t U32(const std::vector<uint8_t>& b, size_t at) {
    return U16(b, at) | U16(b, at + 2) << 16;
}

PictureCheck Refused(PictureStatus status, std::string problem) {
    PictureCheck check;
    check.status = status;
    check.problem = std::move(problem);
    return check;
}

}  // namespace

PictureCheck CheckBitmapBytes(const std::vector<uint8_t>& header, uint64_t fileSize) {
    if (header.size() < 2 || header[0] != 'B' || header[1] != 'M') {
        return Refused(PictureStatus::kNotBitmap, "is not a Windows bitmap");
    }
    // 26 bytes reach the info header's size field and, for the 12-byte header, its whole content
    // at offsets 18 to 25.
    if (header.size() < kFileHeaderSize + kCoreHeaderSize) {
        return Refused(PictureStatus::kUnreadable, "is a truncated bitmap");
    }
    const uint32_t dataOffset = U32(header, 10);
    const uint32_t infoSize = U32(header, kFileHeaderSize);
    int64_t width = 0;
    int64_t height = 0;
    uint32_t planes = 0;
    uint32_t bits = 0;
    uint32_t compression = kRgb;
    if (infoSize == kCoreHeaderSize) {
        width = U16(header, 18);
        height = U16(header, 20);
        planes = U16(header, 22);
        bits = U16(header, 24);
    } else if (infoSize >= kInfoHeaderSize && header.size() >= kHeaderBytes) {
        width = static_cast<int32_t>(U32(header, 18));
        height = static_cast<int32_t>(U32(header, 22));
        planes = U16(header, 26);
        bits = U16(header, 28);
        compression = U32(header, 30);
    } else {
        return Refused(PictureStatus::kUnreadable, "has a bitmap header of an unknown kind");
    }
    // A negative width is not flipped and is refused below as empty; a height of INT32_MIN negates
    // to 2147483648, which the clamp holds at INT32_MAX in check.height.
    if (height < 0) {
        height = -height;  // rows stored top-down
    }
    PictureCheck check;
    check.width = static_cast<int>(std::min<int64_t>(width, INT32_MAX));
    check.height = static_cast<int>(std::min<int64_t>(height, INT32_MAX));
    const std::string size = std::to_string(width) + " x " + std::to_string(height);
    if (width <= 0 || height <= 0) {
        check.status = PictureStatus::kUnreadable;
        check.problem = "claims an empty size (" + size + ")";
        return check;
    }
    // Each side may be at most 8192 and their product at most 4096 x 4096 = 16777216, so 8192 x
    // 2048 passes and 8192 x 2049 is refused; the product is formed in 64 bits, where 32-bit sides
    // cannot overflow.
    if (width > kMaxSkinPictureSide || height > kMaxSkinPictureSide ||
        width * height > kMaxSkinPicturePixels) {
        check.status = PictureStatus::kTooLarge;
        check.problem = "claims " + size + " pixels, above the limit of " +
                        std::to_string(kMaxSkinPictureSide) + " a side and " +
                        std::to_string(kMaxSkinPicturePixels) + " in all";
        return check;
    }
    const bool knownDepth =
        bits == 1 || bits == 4 || bits == 8 || bits == 16 || bits == 24 || bits == 32;
    const bool knownCompression = compression == kRgb || compression == kBitFields ||
                                  (compression == kRle8 && bits == 8) ||
                                  (compression == kRle4 && bits == 4);
    if (planes != 1 || !knownDepth || !knownCompression) {
        check.status = PictureStatus::kUnreadable;
        check.problem = "has an unsupported bitmap format (" + std::to_string(bits) +
                        " bits a pixel, compression " + std::to_string(compression) + ")";
        return check;
    }
    // Only uncompressed and bit-field data have a length that follows from the size; rows pad to
    // whole 32-bit words. For example, 534 pixels at 24 bits give (12816 + 31) / 32 * 4 = 1604
    // bytes a row, so 294 rows after a 54-byte offset need 471630 bytes.
    if (compression == kRgb || compression == kBitFields) {
        const uint64_t rowBytes = (static_cast<uint64_t>(width) * bits + 31) / 32 * 4;
        const uint64_t needed = dataOffset + rowBytes * static_cast<uint64_t>(height);
        if (fileSize < needed) {
            check.status = PictureStatus::kUnreadable;
            check.problem = "is cut short: " + size + " pixels need " + std::to_string(needed) +
                            " bytes, the file has " + std::to_string(fileSize);
            return check;
        }
    }
    check.status = PictureStatus::kOk;
    return check;
}

PictureCheck CheckSkinPicture(const std::string& path) {
    std::ifstream in(NativePath(path), std::ios::binary | std::ios::ate);
    // An empty path is what ReadUiSettings stores for a picture it did not find, so it is reported
    // as missing.
    if (path.empty() || !in) {
        return Refused(PictureStatus::kMissing, "is missing");
    }
    const auto end = in.tellg();
    const uint64_t fileSize = end > 0 ? static_cast<uint64_t>(end) : 0;
    in.seekg(0);
    // With ate the stream opened at the end, so tellg gave the length, a failed -1 counting as 0.
    // Files shorter than 54 bytes are read whole, and CheckBitmapBytes refuses them by its own
    // size checks.
    std::vector<uint8_t> header(std::min<uint64_t>(fileSize, kHeaderBytes));
    in.read(reinterpret_cast<char*>(header.data()), static_cast<std::streamsize>(header.size()));
    if (!in) {
        return Refused(PictureStatus::kUnreadable, "cannot be read");
    }
    return CheckBitmapBytes(header, fileSize);
}

std::string NoSettingsFileWarning() {
    return "The settings have no UISettings.ini: every setting takes its missing-key value.";
}

std::string MissingKeyWarning(const std::string& key) {
    return "UISettings.ini has no " + key + ": the window uses its default.";
}

std::string PictureWarning(const std::string& name, const std::string& problem) {
    return "The picture Image/" + name + " " + problem + ": the window draws without it.";
}

std::vector<std::string> SettingsLookWarnings(const UiSettings& settings) {
    std::vector<std::string> warnings;
    // Lines come in this order: the missing file, then each missing look key as noted, then each
    // refused picture. Without a file every key is missing too, so both kinds of line appear.
    if (!settings.fileFound) {
        warnings.push_back(NoSettingsFileWarning());
    }
    for (const std::string& key : MissingLookKeys(settings)) {
        warnings.push_back(MissingKeyWarning(key));
    }
    for (const SkinPictureFile& file : SkinPictureFiles(settings)) {
        const PictureCheck check = CheckSkinPicture(file.path);
        if (check.status != PictureStatus::kOk) {
            warnings.push_back(PictureWarning(file.name, check.problem));
        }
    }
    return warnings;
}

}  // namespace dorvel
