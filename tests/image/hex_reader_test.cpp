/*
 * Checks LoadHexFile and ReadHexFile, which fill an ImageBuffer with a fill byte, place Intel HEX
 * records into it, and return the count of data bytes loaded, or 0 on failure. Problems reach
 * ScriptedPrompts as message boxes. Record builds well-formed lines with a correct checksum, and a
 * table of HexCase entries pairs raw text with the expected count, boxes and bytes, run through
 * one parameterized test. Further tests cover reading across 64 KiB blocks, files that cannot be
 * opened or are far too large, the upper base between files, the end offset, the optional SHA-256
 * digest, and agreement with objcopy both ways.
 */
#include "image/hex_reader.h"

#include <gtest/gtest.h>
#include <unistd.h>

#include <algorithm>
#include <cstdio>
#include <cstdlib>
#include <random>
#include <string>
#include <vector>

#include "image/sha256.h"
#include "image_test_support.h"

namespace dorvel {
namespace {

using test::ScriptedPrompts;
using test::TempDir;

// Builds one Intel HEX line: byte count, big-endian load address, type, data and a checksum that
// makes all bytes sum to zero modulo 256. Example: the end record's bytes 00 00 00 01 sum to 1, so
// the checksum is 0xFF, giving :00000001FF.
std::string Record(std::uint8_t type, std::uint16_t address, const std::vector<std::uint8_t>& data,
                   const char* end = "\n") {
    std::vector<std::uint8_t> bytes = {static_cast<std::uint8_t>(data.size()),
                                       static_cast<std::uint8_t>(address >> 8),
                                       static_cast<std::uint8_t>(address & 0xFF), type};
    bytes.insert(bytes.end(), data.begin(), data.end());
    unsigned sum = 0;
    for (std::uint8_t b : bytes) {
        sum += b;
    }
    // The outer modulo turns a sum that is already a multiple of 256 into 0 instead of 256, which
    // would not fit in a byte.
    bytes.push_back(static_cast<std::uint8_t>((256 - sum % 256) % 256));
    std::string line = ":";
    char digits[3];
    for (std::uint8_t b : bytes) {
        std::snprintf(digits, sizeof digits, "%02X", b);
        line += digits;
    }
    return line + end;
}

std::string Data(std::uint16_t address, const std::vector<std::uint8_t>& data) {
    return Record(0x00, address, data);
}
// Extended linear address record (type 04): its two data bytes, high first, become the upper 16
// bits of later load addresses, so Upper(3) moves the next records to 0x30000.
std::string Upper(std::uint16_t upper) {
    return Record(0x04, 0,
                  {static_cast<std::uint8_t>(upper >> 8), static_cast<std::uint8_t>(upper)});
}
const std::string kEnd = ":00000001FF\n";
// A type 04 record with upper value 0x1FFF and checksum 0xDC (02+04+1F+FF = 0x124); the cases
// below treat this line and the record after it as skipped.
const std::string kSkip = ":020000041FFFDC\n";
const std::string kBadData = ":0400000001020304F0\n";  // checksum should be 0xF2

std::string Msg(const char* format, int line) {
    std::string text(format);
    text.replace(text.find("%d"), 2, std::to_string(line));
    return text;
}
const char kChecksum[] = "The checksum in hex file is error!! Line number(%d)";
const char kAfterEnd[] = "Error : There is information after the end flag";
const char kRange[] = "The address in hex file is out of range!! Line number(%d)";
const char kTooLong[] = "The line in hex file is too long!! Line number(%d)";
const char kCutShort[] =
    "The record in hex file is shorter than its byte count!! Line number(%d): the file looks "
    "incomplete.";
const char kNoEnd[] =
    "The hex file has no end-of-file record: it looks incomplete (cut short, or still being "
    "copied).";

struct Placed {
    std::size_t offset;
    std::vector<std::uint8_t> bytes;
};

struct HexCase {
    const char* name;
    std::string text;
    std::size_t count;                  // expected result
    std::vector<std::string> messages;  // expected boxes, in order
    std::vector<Placed> placed;         // bytes expected in the image
};

std::vector<HexCase> Cases() {
    // In ChecksumCutOffReadsAsZero the record declares four bytes, takes 01 02 03 F6 as data and
    // reads the missing checksum as 00. Since 04+01+02+03+F6 = 0x100 the sum checks out, and only
    // the length test refuses the record. The longest-line cases put the limit at 256 characters
    // before the line end: a colon plus 255 digits passes, and one digit more is refused.
    const std::vector<std::uint8_t> four = {1, 2, 3, 4};
    const std::vector<std::uint8_t> sixteen = test::Pattern(16, 7);
    std::string crlf = Data(0x10, four);
    crlf.insert(crlf.size() - 1, "\r");
    // ExtendedAddressReachesLastBytes ends at 0x30000 + 0xFFF0 + 16 = 0x40000, the image's end as
    // the range cases show. Seventeen bytes there, or data under an upper base of 4, are refused,
    // while an empty record under upper base 0x10 is not.
    std::string lower = Data(0x1A0, {0xAB, 0xCD});
    for (char& c : lower) {
        c = static_cast<char>(std::tolower(static_cast<unsigned char>(c)));
    }
    std::string skipLower = ":020000041fffdc\r\n";
    // SegmentAddressIsApplied multiplies segment 0x1000 by 16 to reach 0x10000.
    // ExtendedAddressAddsItsOwnLoadAddress adds the type 04 record's own address field too:
    // 0x20000 + 1 = 0x20001. Anything after the end record, even a blank line, fails the load, yet
    // bytes placed before it stay in the image.
    std::string withTail = Data(0x10, four);
    withTail.insert(withTail.size() - 1, " trailing text");
    return {
        {"DataThenEnd",
         Data(0x10, four) + kEnd,
         4,
         {},
         {{0x10, four}, {0x0F, {0xFF}}, {0x14, {0xFF}}}},
        {"EndRecordWithoutLineFeedIsIgnored",
         Data(0x10, four) + ":00000001FF",
         4,
         {},
         {{0x10, four}}},
        {"EmptyLineAfterEndRecordFails",
         Data(0x10, four) + kEnd + "\n",
         0,
         {kAfterEnd},
         {{0x10, four}}},
        {"DataAfterEndRecordFails", kEnd + Data(0x10, four), 0, {kAfterEnd}, {{0x10, {0xFF}}}},
        {"CrLfLineEnds", crlf + ":00000001FF\r\n", 4, {}, {{0x10, four}}},
        {"LowerCaseDigits", lower + kEnd, 2, {}, {{0x1A0, {0xAB, 0xCD}}}},
        {"TextAfterChecksumIsIgnored", withTail + kEnd, 4, {}, {{0x10, four}}},
        {"ChecksumMessageCountsParsedLines",
         Data(0, four) + "\n" + kBadData,
         0,
         {Msg(kChecksum, 3)},
         {{0, four}}},
        {"SkipLineAndItsRecordAreNotCounted",
         kSkip + kBadData + Data(0, four) + kBadData,
         0,
         {Msg(kChecksum, 2)},
         {{0, four}}},
        {"LowerCaseSkipLineIsSkipped",
         skipLower + Data(0x20, four) + Data(0x30, four) + kEnd,
         4,
         {},
         {{0x20, {0xFF, 0xFF, 0xFF, 0xFF}}, {0x30, four}}},
        {"EndRecordAfterSkipLineIsSkipped",
         kSkip + kEnd + Data(0x30, four) + kEnd,
         4,
         {},
         {{0x30, four}}},
        // A file cut short, as a copy still in progress leaves it: what arrived is not an image
        // to program.
        {"LastLineWithoutLineFeedLeavesNoEndRecord",
         Data(0, four) + ":0400000001020304F0",
         0,
         {kNoEnd},
         {{0, four}}},
        {"CutAfterAWholeLine", Data(0, four) + Data(4, four), 0, {kNoEnd}, {{0, four}, {4, four}}},
        {"CutInsideTheEndRecord", Data(0, four) + ":000000", 0, {kNoEnd}, {{0, four}}},
        {"EndRecordWithoutLineFeedAfterCr",
         Data(0x10, four) + ":00000001FF\r",
         4,
         {},
         {{0x10, four}}},
        // Digits missing at the end of a line read as zeros: here the zeros even make a checksum.
        {"ChecksumCutOffReadsAsZero",
         ":04000000010203F6\n" + kEnd,
         0,
         {Msg(kCutShort, 1)},
         {{0, {0xFF}}}},
        {"RecordCutInsideItsData",
         Data(0, four) + ":1000100001020304\n" + kEnd,
         0,
         {Msg(kCutShort, 2)},
         {{0, four}, {0x10, {0xFF}}}},
        {"ExtendedAddressReachesLastBytes",
         Upper(0x0003) + Data(0xFFF0, sixteen) + kEnd,
         16,
         {},
         {{0x3FFF0, sixteen}}},
        {"ExtendedAddressAddsItsOwnLoadAddress",
         Record(0x04, 0x0001, {0x00, 0x02}) + Data(0, four) + kEnd,
         4,
         {},
         {{0x20001, four}}},
        // Segment 0x1000 is 64 KiB: the data belongs there, not over the start of the image.
        {"SegmentAddressIsApplied",
         Record(0x02, 0, {0x10, 0x00}) + Data(0, four) + kEnd,
         4,
         {},
         {{0x10000, four}, {0, {0xFF}}}},
        {"StartRecordsAreIgnored",
         Record(0x03, 0, {0, 0, 0x10, 0}) + Record(0x05, 0, {0, 0, 1, 0}) + Data(0, four) + kEnd,
         4,
         {},
         {{0, four}}},
        {"LaterRecordsOverwrite",
         Data(0, four) + Data(2, {9, 9}) + kEnd,
         6,
         {},
         {{0, {1, 2, 9, 9}}}},
        {"BlankLinesAreEmptyRecords", "\n" + Data(0, four) + "\n" + kEnd, 4, {}, {{0, four}}},
        {"RecordCrossingTheEndIsRefused",
         Upper(0x0003) + Data(0xFFF0, test::Pattern(17)) + kEnd,
         0,
         {Msg(kRange, 2)},
         {{0x3FFF0, std::vector<std::uint8_t>(16, 0xFF)}}},
        {"UpperBaseBeyondImageIsRefused",
         Data(0, four) + Upper(0x0004) + Data(0, four) + kEnd,
         0,
         {Msg(kRange, 3)},
         {{0, four}}},
        {"EmptyRecordOutsideImageIsHarmless",
         Upper(0x0010) + Data(0, {}) + Upper(0) + Data(0, four) + kEnd,
         4,
         {},
         {{0, four}}},
        {"OverlongLineIsRefused",
         Data(0, four) + ":" + std::string(256, '0') + "\n",
         0,
         {Msg(kTooLong, 2)},
         {{0, four}}},
        {"LongestLineIsAccepted",
         ":" + std::string(255, '0') + "\n" + Data(0, four) + kEnd,
         4,
         {},
         {{0, four}}},
        // A CR before the line feed does not count towards the length.
        {"LongestCrLfLineIsAccepted",
         ":" + std::string(255, '0') + "\r\n" + Data(0, four) + kEnd,
         4,
         {},
         {{0, four}}},
        {"OverlongCrLfLineIsRefused",
         Data(0, four) + ":" + std::string(256, '0') + "\r\n",
         0,
         {Msg(kTooLong, 2)},
         {{0, four}}},
        {"ByteCountBeyondConversionAreaIsRefused", ":FF000000\n", 0, {Msg(kTooLong, 1)}, {}},
        {"CrOnlyFilePlacesNothing", ":0400000001020304F2\r:00000001FF\r", 0, {}, {{0, {0xFF}}}},
        {"NoDataRecordGivesZero", kEnd, 0, {}, {}},
        {"EndOfTextMarkerEndsTheFile", Data(0, four) + kEnd + "\x1A\r\n", 4, {}, {{0, four}}},
    };
}

class HexReaderCases : public ::testing::TestWithParam<HexCase> {};

TEST_P(HexReaderCases, LoadsAsExpected) {
    const HexCase& c = GetParam();
    TempDir dir;
    const std::string path = dir.Write("case.hex", c.text);
    ImageBuffer image;
    ScriptedPrompts prompts;
    EXPECT_EQ(LoadHexFile(path, image, 0xFF, prompts), c.count);
    // Boxes must match in number, text and order; a case that expects none fails on any box shown.
    EXPECT_EQ(prompts.Texts(), c.messages);
    for (const auto& shown : prompts.messages) {
        EXPECT_EQ(shown.caption, kApplicationCaption);
    }
    // Placed bytes are checked even when the load failed, because records read before the error
    // stay in the image while the count is 0.
    for (const Placed& placed : c.placed) {
        for (std::size_t i = 0; i < placed.bytes.size(); ++i) {
            EXPECT_EQ(image[placed.offset + i], placed.bytes[i]) << "offset " << placed.offset + i;
        }
    }
}

// The name generator turns each case's name into the test name, so a failure reports which table
// entry it came from.
INSTANTIATE_TEST_SUITE_P(Table, HexReaderCases, ::testing::ValuesIn(Cases()),
                         [](const auto& param) { return std::string(param.param.name); });

// The file is read in 64 KiB blocks: a CR LF split by a block's end, or a line that starts in one
// block and ends in the next, reads as if the file were one piece. Shifting the line ends by one
// character at a time puts every character of a line on the boundary once.
TEST(HexReader, LinesReadTheSameAcrossReadBlocks) {
    const std::vector<std::uint8_t> sixteen = test::Pattern(16, 3);
    TempDir dir;
    // Each record is 43 characters plus LF, or 45 with CR LF. Giving the first lfOnly lines LF
    // only moves every later line end back by one, and 46 steps cover each position within a
    // 45-character line.
    for (int lfOnly = 0; lfOnly < 46; ++lfOnly) {
        std::string text;
        for (std::uint16_t line = 0; line < 2000; ++line) {
            std::string record = Data(static_cast<std::uint16_t>(16 * line), sixteen);
            if (line >= lfOnly) {
                record.insert(record.size() - 1, "\r");
            }
            text += record;
        }
        text += kEnd;
        ImageBuffer image;
        ScriptedPrompts prompts;
        const std::string path = dir.Write("blocks.hex", text);
        ASSERT_EQ(LoadHexFile(path, image, 0xFF, prompts), 2000u * 16) << lfOnly;
        EXPECT_TRUE(prompts.messages.empty()) << lfOnly;
        for (std::size_t offset :
             {std::size_t{0}, std::size_t{16 * 1456 + 5}, std::size_t{31999}}) {
            EXPECT_EQ(image[offset], sixteen[offset % 16]) << lfOnly << " at " << offset;
        }
    }
}

TEST(HexReader, FillsTheBufferEvenWhenTheFileCannotBeOpened) {
    ImageBuffer image;
    ScriptedPrompts prompts;
    // The first call fills with 0x00 and the second with 0xFF, so reading 0xFF at index 5 after
    // writing 0x55 shows that the fill runs even when the file never opens; neither this nor a
    // folder path shows a box.
    EXPECT_EQ(LoadHexFile("/nonexistent/dir/a.hex", image, 0x00, prompts), 0u);
    image[5] = 0x55;
    EXPECT_EQ(LoadHexFile("/nonexistent/dir/a.hex", image, 0xFF, prompts), 0u);
    EXPECT_EQ(image[5], 0xFF);
    EXPECT_EQ(image[kImageSize - 1], 0xFF);
    EXPECT_TRUE(prompts.messages.empty());
    TempDir dir;
    EXPECT_EQ(LoadHexFile(dir.Path(""), image, 0xFF, prompts), 0u);  // a folder
    EXPECT_TRUE(prompts.messages.empty());
}

// A huge file (a disk image named .hex by mistake) is refused by its size, before a line is
// read: a sparse file stands for it here.
TEST(HexReader, AFileFarLargerThanAnyFirmwareIsRefusedUnread) {
    TempDir dir;
    const std::string path = dir.Write("huge.hex", Data(0, {1, 2, 3, 4}) + kEnd);
    // Truncating to 64 MiB plus one byte makes a sparse file just over the limit; the record at
    // its start is never read, so image[0] keeps the fill instead of 1.
    ASSERT_EQ(::truncate(path.c_str(), (off_t{64} << 20) + 1), 0);
    ImageBuffer image;
    ScriptedPrompts prompts;
    EXPECT_EQ(LoadHexFile(path, image, 0xFF, prompts), 0u);
    ASSERT_EQ(prompts.Texts().size(), 1u);
    EXPECT_NE(prompts.Texts()[0].find("larger than 64 MiB"), std::string::npos);
    EXPECT_EQ(image[0], 0xFF);
}

TEST(HexReader, SecondFileStartsWithUpperBaseZero) {
    TempDir dir;
    const std::string first = dir.Write("first.hex", Upper(0x0002) + Data(0, {1}) + kEnd);
    const std::string second = dir.Write("second.hex", Data(0, {2}) + kEnd);
    ImageBuffer image;
    ScriptedPrompts prompts;
    // The first file's upper base 2 puts its byte at 0x20000; the second file has no Upper line
    // and lands at 0, so the base starts at zero again, and its fill returns 0x20000 to 0xFF.
    ASSERT_EQ(LoadHexFile(first, image, 0xFF, prompts), 1u);
    EXPECT_EQ(image[0x20000], 1);
    ASSERT_EQ(LoadHexFile(second, image, 0xFF, prompts), 1u);
    EXPECT_EQ(image[0], 2);
    EXPECT_EQ(image[0x20000], 0xFF);
}

TEST(HexReader, ReportsTheEndOfTheDataPlaced) {
    TempDir dir;
    const std::string path = dir.Write(
        "a.hex", Upper(0x0001) + Data(0x0100, {1, 2, 3}) + Upper(0) + Data(0, {4}) + kEnd);
    ImageBuffer image;
    ScriptedPrompts prompts;
    const HexLoadResult result = ReadHexFile(path, image, 0x00, prompts);
    EXPECT_EQ(result.count, 4u);
    // endOffset is the highest end of the placed data, 0x10000 + 0x100 + 3 = 0x10103, not the end
    // of the last record, which is 1.
    EXPECT_EQ(result.endOffset, 0x10103u);
}

// A record names the firmware by the digest of the bytes the load read, across block boundaries
// and CR LF lines alike; a load that skips it places the same bytes and names no digest.
TEST(HexReader, TakesTheFileDigestOnlyWhenAsked) {
    TempDir dir;
    std::string text;
    // 8192 records of 4 bytes at 21 characters each with CR LF make 172032 characters, so the
    // digest spans several 64 KiB read blocks.
    for (std::uint16_t address = 0; address < 0x8000; address += 4) {
        text += Record(0x00, address,
                       {static_cast<std::uint8_t>(address), static_cast<std::uint8_t>(address >> 8),
                        0x5A, 0xA5},
                       "\r\n");
    }
    const std::string path = dir.Write("big.hex", text + kEnd);
    std::string fileDigest;
    ASSERT_TRUE(Sha256OfFile(path, fileDigest).ok());
    ImageBuffer taken;
    ImageBuffer skipped;
    ScriptedPrompts prompts;
    const HexLoadResult withDigest = ReadHexFile(path, taken, 0xFF, prompts, FileDigest::kTake);
    const HexLoadResult without = ReadHexFile(path, skipped, 0xFF, prompts, FileDigest::kSkip);
    EXPECT_EQ(withDigest.sha256, fileDigest);
    EXPECT_EQ(without.sha256, "");
    EXPECT_EQ(without.count, withDigest.count);
    EXPECT_EQ(without.count, 0x8000u);
    EXPECT_TRUE(std::equal(taken.data(), taken.data() + taken.size(), skipped.data()));
}

void RunOrFail(const std::string& command) {
    // The command text goes into the failure message, so a missing objcopy or a failed conversion
    // can be told apart.
    ASSERT_EQ(std::system(command.c_str()), 0) << command;
}

// objcopy writes the reference HEX for data below 64 KiB (beyond that it switches to segment
// records, which this reader ignores by design).
TEST(HexReader, LoadsObjcopyOutputToTheSameBytes) {
    std::mt19937 random(20240611);
    TempDir dir;
    for (int round = 0; round < 6; ++round) {
        // Lengths of 1 to 0x8000 with offsets below 0x10000 - length keep every byte under
        // 0x10000, where the reference file needs no address records beyond 64 KiB.
        const std::size_t length = 1 + random() % 0x8000;
        const std::size_t offset = random() % (0x10000 - length);
        std::vector<std::uint8_t> data(length);
        for (auto& b : data) {
            b = static_cast<std::uint8_t>(random());
        }
        const std::string bin = dir.Write("r.bin", data);
        const std::string hex = dir.Path("r.hex");
        RunOrFail("objcopy -I binary -O ihex --change-addresses=" + std::to_string(offset) + " " +
                  bin + " " + hex);
        ImageBuffer image;
        ScriptedPrompts prompts;
        // A 0x00 fill lets the checks below see that no byte outside the written range was
        // touched.
        ASSERT_EQ(LoadHexFile(hex, image, 0x00, prompts), length);
        EXPECT_TRUE(prompts.messages.empty());
        EXPECT_TRUE(std::equal(data.begin(), data.end(), image.data() + offset))
            << "round " << round;
        EXPECT_TRUE(
            std::all_of(image.data(), image.data() + offset, [](auto b) { return b == 0; }));
        EXPECT_TRUE(std::all_of(image.data() + offset + length, image.data() + kImageSize,
                                [](auto b) { return b == 0; }));
    }
}

// The other direction over the whole image: random records with extended linear addresses, read
// by objcopy as the reference.
TEST(HexReader, AgreesWithObjcopyOverTheWholeImage) {
    std::mt19937 random(7);
    std::vector<std::uint8_t> reference(kImageSize, 0xFF);
    std::string text;
    std::size_t lowest = kImageSize;
    std::size_t highest = 0;
    for (int upper = 0; upper < 4; ++upper) {
        text += Upper(static_cast<std::uint16_t>(upper));
        // Records in address order with random gaps: objcopy does not define which of two
        // overlapping records wins, this reader lets the later one overwrite.
        std::size_t address = random() % 64;
        for (;;) {
            // Up to 122 data bytes keep each line at 1 + 2 × (5 + 122) = 255 characters, under the
            // reader's 256-character limit.
            const std::size_t length = 1 + random() % 122;
            // A record that would pass 0x10000 ends this upper base, so no record wraps within its
            // 64 KiB segment.
            if (address + length > 0x10000) {
                break;
            }
            std::vector<std::uint8_t> data(length);
            for (auto& b : data) {
                b = static_cast<std::uint8_t>(random());
            }
            text += Data(static_cast<std::uint16_t>(address), data);
            const std::size_t offset = static_cast<std::size_t>(upper) * 0x10000 + address;
            std::copy(data.begin(), data.end(), reference.begin() + static_cast<long>(offset));
            lowest = std::min(lowest, offset);
            highest = std::max(highest, offset + length);
            // Gaps of 0 to 1199 bytes leave runs that objcopy fills through --gap-fill and the
            // reader keeps from its own 0xFF fill.
            address += length + random() % 1200;
        }
    }
    TempDir dir;
    const std::string hex = dir.Write("w.hex", text + kEnd);
    const std::string bin = dir.Path("w.bin");
    RunOrFail("objcopy -I ihex -O binary --gap-fill 0xFF " + hex + " " + bin);
    const std::vector<std::uint8_t> fromObjcopy = test::ReadBytes(bin);
    // objcopy writes only the span from the lowest to the highest address used, so its bytes are
    // compared starting at lowest, while the reference checks the whole image.
    ASSERT_EQ(fromObjcopy.size(), highest - lowest);
    ImageBuffer image;
    ScriptedPrompts prompts;
    ASSERT_NE(LoadHexFile(hex, image, 0xFF, prompts), 0u);
    EXPECT_TRUE(std::equal(fromObjcopy.begin(), fromObjcopy.end(), image.data() + lowest));
    EXPECT_TRUE(std::equal(reference.begin(), reference.end(), image.data()));
}

}  // namespace
}  // namespace dorvel
