/*
 * Checks the bitmap header checker and the file-level check built on it. The byte-level tests
 * build headers in memory with HeaderBytes and pass CheckBitmapBytes only those bytes plus a
 * claimed file length. Every verdict, including size refusals, therefore comes from the headers
 * and the length, never from pixel data. The file tests go through CheckSkinPicture, both on files
 * in a scratch folder and on the sample skin.
 */
#include "config/skin_picture_check.h"

#include <gtest/gtest.h>

#include <cstdlib>
#include <filesystem>

#include "test_support.h"

namespace dorvel {
namespace {

using test::TempDir;
using test::WriteFile;

// Fields in header order; the defaults describe a valid 4 x 4, 24-bit, uncompressed picture.
struct Header {
    uint32_t infoSize = 40;
    int32_t width = 4;
    int32_t height = 4;
    uint16_t planes = 1;
    uint16_t bits = 24;
    uint32_t compression = 0;
};

// The two headers of a Windows bitmap (54 bytes, or 26 with the oldest info header).
std::vector<uint8_t> HeaderBytes(const Header& h) {
    // The headers are a 14-byte file header plus a 12- or 40-byte info header, and every byte that
    // put never writes stays zero.
    std::vector<uint8_t> b(h.infoSize == 12 ? 26 : 54, 0);
    // Writes the low size bytes of value little-endian at offset at. For the 2-byte fields of the
    // oldest header, a negative width or height keeps only its low 16 bits.
    const auto put = [&](size_t at, uint32_t value, int size) {
        for (int i = 0; i < size; ++i) {
            b[at + i] = static_cast<uint8_t>(value >> (8 * i));
        }
    };
    b[0] = 'B';
    b[1] = 'M';
    // Pixel data starts right after the headers, at 26 or 54.
    put(10, static_cast<uint32_t>(b.size()), 4);
    put(14, h.infoSize, 4);
    if (h.infoSize == 12) {
        put(18, static_cast<uint32_t>(h.width), 2);
        put(20, static_cast<uint32_t>(h.height), 2);
        put(22, h.planes, 2);
        put(24, h.bits, 2);
    } else {
        put(18, static_cast<uint32_t>(h.width), 4);
        put(22, static_cast<uint32_t>(h.height), 4);
        put(26, h.planes, 2);
        put(28, h.bits, 2);
        put(30, h.compression, 4);
    }
    return b;
}

TEST(SkinPictureCheck, HeadersAreJudgedBeforeAnyPixel) {
    const struct {
        const char* name;
        Header header;
        uint64_t pixelBytes;  // what the file holds after the headers
        PictureStatus expected;
    } cases[] = {
        {"24-bit, rows padded to 4 bytes", {40, 5, 3, 1, 24, 0}, 16 * 3, PictureStatus::kOk},
        {"32-bit stored top-down", {40, 4, -4, 1, 32, 0}, 64, PictureStatus::kOk},
        {"8-bit run-length coded, any length", {40, 100, 100, 1, 8, 1}, 10, PictureStatus::kOk},
        {"the oldest header", {12, 2, 2, 1, 24, 0}, 16, PictureStatus::kOk},
        {"30000 x 30000 in a tiny file",
         {40, 30000, 30000, 1, 24, 0},
         16,
         PictureStatus::kTooLarge},
        {"one side above the limit",
         {40, kMaxSkinPictureSide + 1, 1, 1, 24, 0},
         1 << 16,
         PictureStatus::kTooLarge},
        {"too many pixels in all", {40, 8192, 8192, 1, 24, 0}, 16, PictureStatus::kTooLarge},
        {"a negative width", {40, -4, 4, 1, 24, 0}, 64, PictureStatus::kUnreadable},
        {"no height", {40, 4, 0, 1, 24, 0}, 64, PictureStatus::kUnreadable},
        {"pixel rows cut short", {40, 4, 4, 1, 24, 0}, 47, PictureStatus::kUnreadable},
        {"an unknown depth", {40, 4, 4, 1, 7, 0}, 64, PictureStatus::kUnreadable},
        {"embedded compression", {40, 4, 4, 1, 24, 4}, 64, PictureStatus::kUnreadable},
        {"two planes", {40, 4, 4, 2, 24, 0}, 64, PictureStatus::kUnreadable},
        {"an unknown header size", {20, 4, 4, 1, 24, 0}, 64, PictureStatus::kUnreadable},
    };
    for (const auto& c : cases) {
        const std::vector<uint8_t> header = HeaderBytes(c.header);
        // The length given is the one the file would have. A 24-bit 5 x 3 picture has rows of 15
        // bytes padded to 16, so 48 pixel bytes pass, while a 4 x 4 picture needs 4 x 12 = 48 and
        // 47 is cut short.
        const PictureCheck check = CheckBitmapBytes(header, header.size() + c.pixelBytes);
        EXPECT_EQ(check.status, c.expected) << c.name << ": " << check.problem;
        // A problem text is given exactly when the status is not kOk.
        EXPECT_EQ(check.problem.empty(), c.expected == PictureStatus::kOk) << c.name;
    }
}

TEST(SkinPictureCheck, TheRefusalSaysWhatTheHeaderClaims) {
    const std::vector<uint8_t> header = HeaderBytes({40, 30000, 30000, 1, 24, 0});
    const PictureCheck check = CheckBitmapBytes(header, header.size());
    EXPECT_NE(check.problem.find("30000 x 30000"), std::string::npos) << check.problem;
}

TEST(SkinPictureCheck, FilesThatAreNotBitmaps) {
    TempDir dir;
    // An absent path and an empty path are kMissing. An empty file or one with another signature
    // is kNotBitmap. A file that starts with BM but ends inside the headers is kUnreadable.
    WriteFile(dir / "empty.bmp", "");
    WriteFile(dir / "png.bmp", "\x89PNG\r\n\x1a\n");
    WriteFile(dir / "short.bmp", "BM\x10\x00");
    EXPECT_EQ(CheckSkinPicture(dir / "absent.bmp").status, PictureStatus::kMissing);
    EXPECT_EQ(CheckSkinPicture("").status, PictureStatus::kMissing);
    EXPECT_EQ(CheckSkinPicture(dir / "empty.bmp").status, PictureStatus::kNotBitmap);
    EXPECT_EQ(CheckSkinPicture(dir / "png.bmp").status, PictureStatus::kNotBitmap);
    EXPECT_EQ(CheckSkinPicture(dir / "short.bmp").status, PictureStatus::kUnreadable);
}

TEST(SkinPictureCheck, SampleSkinPicturesPass) {
    const char* data = std::getenv("DORVEL_TEST_DATA");  // <source>/tests/data
    if (data == nullptr) {
        GTEST_SKIP() << "DORVEL_TEST_DATA not set";
    }
    // Two parent_path steps turn <source>/tests/data into the source root, which holds only if the
    // variable has no trailing slash.
    const std::string folder =
        (std::filesystem::path(data).parent_path().parent_path() / "examples/skin/Image/").string();
    for (const char* name : {"background.bmp", "start.bmp", "start_d.bmp", "start_mo.bmp",
                             "Exit.bmp", "Exit_mo.bmp"}) {
        const PictureCheck check = CheckSkinPicture(folder + name);
        EXPECT_EQ(check.status, PictureStatus::kOk) << name << ": " << check.problem;
    }
}

}  // namespace
}  // namespace dorvel
