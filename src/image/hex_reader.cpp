#include "image/hex_reader.h"

#include <algorithm>
#include <array>
#include <cctype>
#include <cstdio>
#include <cstring>
#include <string_view>
#include <vector>

#include "image/image_texts.h"
#include "image/sha256.h"
#include "platform/file.h"

namespace dorvel {

namespace {

// A line is read into 259 characters; the conversion area holds 256 digit values, which limits a
// line to 257 characters with its colon and line feed.
constexpr std::size_t kMaxLineLength = 257;
constexpr std::size_t kDigitCount = 256;
constexpr std::uint8_t kEndOfText = 0x1A;  // text-mode end-of-file marker of older tools
constexpr std::string_view kSkipLine = ":020000041FFFDC\n";
constexpr std::uint64_t kMaxHexFileBytes = std::uint64_t{64} << 20;

enum RecordType : std::uint8_t {
    kDataRecord = 0x00,
    kEndRecord = 0x01,
    kExtendedSegmentAddress = 0x02,
    kExtendedLinearAddress = 0x04,
};

std::string WithLineNumber(std::string_view text, int lineNumber) {
    std::string result(text);
    const auto marker = result.find("%d");
    if (marker != std::string::npos) {
        result.replace(marker, 2, std::to_string(lineNumber));
    }
    return result;
}

struct Line {
    std::string_view view;  // the line as parsed: CR LF as one line feed, at most the kept text
    bool endsWithLineFeed = false;
    bool tooLong = false;  // longer than kMaxLineLength with its line feed
    // A line that crosses a block boundary, holds an end-of-text marker or is too long is put
    // together here; any other line is parsed where it lies in the reader's block.
    std::array<char, kMaxLineLength + 1> text;
    std::size_t length = 0;  // characters kept in text
};

enum class ReadStatus { kLine, kEnd, kError };

// Reads lines as the file's text mode delivers them: CR LF arrives as one line feed and the
// end-of-text marker ends the file. Only the first characters of a line are kept; the rest of an
// over-long line is consumed and flagged. The file is read in large blocks and split at line
// feeds with memchr, so a firmware file costs a few instructions a line, not a few a character.
class HexTextReader {
public:
    HexTextReader(std::FILE* file, FileDigest digest) : m_file(file), m_digest(digest) {}

    ReadStatus ReadLine(Line& line) {
        line.tooLong = false;
        if (TakeLineInPlace(line)) {
            return ReadStatus::kLine;
        }
        const ReadStatus status = AssembleLine(line);
        line.view = {line.text.data(), line.length};
        return status;
    }

private:
    // A line that starts and ends within the block and holds no end-of-text marker is handed to
    // the parser where it lies; a CR before its line feed is overwritten by the line feed, so the
    // view reads as the text mode delivers it. False leaves the reader where it was.
    bool TakeLineInPlace(Line& line) {
        char* begin = m_buffer.data() + m_position;
        const std::size_t searched = std::min(m_filled - m_position, kMaxLineLength + 1);
        const auto* lineFeed = static_cast<const char*>(std::memchr(begin, '\n', searched));
        if (lineFeed == nullptr) {
            return false;
        }
        std::size_t run = static_cast<std::size_t>(lineFeed - begin);
        if (std::memchr(begin, kEndOfText, run) != nullptr) {
            return false;
        }
        m_position += run + 1;
        if (run > 0 && begin[run - 1] == '\r') {
            begin[--run] = '\n';
        }
        line.view = {begin, run + 1};
        line.endsWithLineFeed = true;
        line.tooLong = line.view.size() > kMaxLineLength;
        return true;
    }

    // Any other line, read piece by piece into the line's own text: only its first characters are
    // kept, and the rest of an over-long line is consumed and flagged.
    ReadStatus AssembleLine(Line& line) {
        line.length = 0;
        line.endsWithLineFeed = false;
        std::size_t total = 0;  // characters of the line as delivered (CR LF counts once)
        bool endsWithCr = false;
        for (;;) {
            if (m_position == m_filled && !m_ended && !Refill()) {
                return ReadStatus::kError;
            }
            if (m_ended) {
                return total == 0 ? ReadStatus::kEnd : ReadStatus::kLine;
            }
            const char* begin = m_buffer.data() + m_position;
            const std::size_t available = m_filled - m_position;
            const auto* lineFeed = static_cast<const char*>(std::memchr(begin, '\n', available));
            const std::size_t run =
                lineFeed != nullptr ? static_cast<std::size_t>(lineFeed - begin) : available;
            const auto* endOfText = static_cast<const char*>(std::memchr(begin, kEndOfText, run));
            if (endOfText != nullptr) {
                Append(line, total, begin, static_cast<std::size_t>(endOfText - begin));
                m_ended = true;
                continue;
            }
            if (lineFeed == nullptr) {
                Append(line, total, begin, run);
                endsWithCr = run > 0 ? begin[run - 1] == '\r' : endsWithCr;
                m_position = m_filled;
                continue;
            }
            // A CR right before the line feed, even at the end of the previous block, goes with it.
            if (run > 0 && begin[run - 1] == '\r') {
                Append(line, total, begin, run - 1);
            } else if (run == 0 && endsWithCr) {
                --total;
                line.length = std::min(line.length, total);
            } else {
                Append(line, total, begin, run);
            }
            Append(line, total, lineFeed, 1);
            m_position += run + 1;
            line.endsWithLineFeed = true;
            line.tooLong = total > kMaxLineLength;
            return ReadStatus::kLine;
        }
    }

    static void Append(Line& line, std::size_t& total, const char* text, std::size_t count) {
        const std::size_t kept = std::min(count, line.text.size() - line.length);
        std::memcpy(line.text.data() + line.length, text, kept);
        line.length += kept;
        total += count;
    }

    // False on a read error; at the end of the file it marks the reader ended.
    bool Refill() {
        m_filled = std::fread(m_buffer.data(), 1, m_buffer.size(), m_file);
        m_position = 0;
        if (m_digest == FileDigest::kTake) {
            m_sha.Update(reinterpret_cast<const std::uint8_t*>(m_buffer.data()), m_filled);
        }
        if (m_filled == 0) {
            if (std::ferror(m_file)) {
                return false;
            }
            m_ended = true;
        }
        return true;
    }

public:
    // The file's bytes read so far, hashed as they came: the record names exactly what was loaded.
    std::string Digest() { return m_digest == FileDigest::kTake ? m_sha.HexDigest() : ""; }

private:
    std::FILE* m_file;
    FileDigest m_digest;
    Sha256 m_sha;
    bool m_ended = false;
    std::vector<char> m_buffer = std::vector<char>(std::size_t{1} << 16);
    std::size_t m_filled = 0;
    std::size_t m_position = 0;
};

bool IsSkipLine(std::string_view line) {
    return std::equal(line.begin(), line.end(), kSkipLine.begin(), kSkipLine.end(),
                      [](char a, char b) {
                          return std::toupper(static_cast<unsigned char>(a)) ==
                                 std::toupper(static_cast<unsigned char>(b));
                      });
}

// Value of each character as a hex digit; anything else counts as the cleared value 0.
constexpr std::array<std::uint8_t, 256> kDigitValues = [] {
    std::array<std::uint8_t, 256> values{};
    for (int c = '0'; c <= '9'; ++c) {
        values[static_cast<std::size_t>(c)] = static_cast<std::uint8_t>(c - '0');
    }
    for (int c = 'A'; c <= 'F'; ++c) {
        values[static_cast<std::size_t>(c)] = static_cast<std::uint8_t>(c - 'A' + 10);
        values[static_cast<std::size_t>(c - 'A' + 'a')] = static_cast<std::uint8_t>(c - 'A' + 10);
    }
    return values;
}();

// The digit values of one line: every character after the first (normally the colon) up to and
// including the line feed, read in pairs as bytes. Digits the record calls for beyond the line
// read as 0. Only the bytes a record can read are decoded: its count, address, type, data and
// checksum, and at least the two bytes an address record reads.
class ConversionArea {
public:
    explicit ConversionArea(std::string_view line)
        : m_digits(line.substr(1, std::min(line.size() - 1, kDigitCount))) {
        m_bytes[0] = Decode(0);
        const std::size_t byteCount = m_bytes[0];
        m_count = std::min(std::max<std::size_t>(6, 5 + byteCount), m_bytes.size());
        // The sum is taken as the bytes are decoded: reading them back at once would wait on the
        // stores just made.
        const std::size_t summed = std::min(4 + byteCount, m_count);
        unsigned sum = m_bytes[0];
        std::size_t i = 1;
        for (; i < summed; ++i) {
            m_bytes[i] = Decode(i);
            sum += m_bytes[i];
        }
        for (; i < m_count; ++i) {
            m_bytes[i] = Decode(i);
        }
        m_sum = sum;
    }

    std::uint8_t Byte(std::size_t index) const { return index < m_count ? m_bytes[index] : 0; }
    // Sum of the byte count, address, type and data bytes: the checksum byte makes it 0 mod 256.
    unsigned Sum() const { return m_sum; }
    const std::uint8_t* Bytes(std::size_t index) const { return m_bytes.data() + index; }

private:
    std::uint8_t Digit(std::size_t digit) const {
        return digit < m_digits.size() ? kDigitValues[static_cast<unsigned char>(m_digits[digit])]
                                       : 0;
    }
    std::uint8_t Decode(std::size_t index) const {
        return static_cast<std::uint8_t>(Digit(2 * index) << 4 | Digit(2 * index + 1));
    }

    std::string_view m_digits;
    std::array<std::uint8_t, kDigitCount / 2> m_bytes;  // the first m_count are decoded
    std::size_t m_count = 0;
    unsigned m_sum = 0;
};

// Byte count, address, type, N data bytes and the checksum must lie in the conversion area.
constexpr std::size_t kMaxByteCount = kDigitCount / 2 - 5;

// A record's data, usually 16 or 32 bytes: in whole 16-byte pieces of a fixed size, then byte by
// byte. A copy of unknown length this short is expanded by the compiler into a string move, whose
// start-up alone took two thirds of the parser's time.
void CopyShort(std::uint8_t* target, const std::uint8_t* source, std::size_t count) {
    std::size_t i = 0;
    for (; i + 16 <= count; i += 16) {
        std::memcpy(target + i, source + i, 16);
    }
    for (; i < count; ++i) {
        target[i] = source[i];
    }
}

class HexParser {
public:
    HexParser(ImageBuffer& image, UserPrompts& prompts) : m_image(image), m_prompts(prompts) {}

    // false when the load must stop as a failure (the message has been shown).
    bool HandleLine(const Line& line) {
        if (m_skipNext) {
            m_skipNext = false;
            return true;
        }
        if (m_endSeen) {
            Show(image_texts::kHexAfterEndFlag);
            return false;
        }
        if (IsSkipLine(line.view)) {
            m_skipNext = true;
            return true;
        }
        if (!line.endsWithLineFeed) {
            // The last line, without its line feed, is not a record; but an end record there
            // shows that the file arrived whole.
            m_unterminatedEnd = IsEndRecord(line.view);
            return true;
        }
        ++m_lineNumber;
        if (line.tooLong) {
            Show(WithLineNumber(image_texts::kHexLineTooLong, m_lineNumber));
            return false;
        }
        return HandleRecord(ConversionArea(line.view),
                            line.view.size() < 2 ? 0 : line.view.size() - 2);
    }

    void ShowReadError() { Show(WithLineNumber(image_texts::kHexReadError, m_lineNumber + 1)); }

    // Data was placed, but no end record came: the file stopped before its end. A file that
    // placed nothing is refused as it always was.
    bool CutShort() const { return m_placed > 0 && !m_endSeen && !m_unterminatedEnd; }
    void ShowCutShort() { Show(image_texts::kHexNoEndRecord); }

    HexLoadResult Result() const {
        return m_placed == 0 ? HexLoadResult{} : HexLoadResult{m_placed, m_endOffset, {}};
    }

private:
    static bool IsEndRecord(std::string_view text) {
        while (!text.empty() && (text.back() == '\r' || text.back() == ' ')) {
            text.remove_suffix(1);
        }
        if (text.size() < 11) {
            return false;
        }
        const ConversionArea area(text);
        return area.Byte(0) == 0 && area.Byte(3) == kEndRecord &&
               (area.Sum() + area.Byte(4)) % 256 == 0;
    }

    // `digits`: the characters of the line between its first one and its line feed.
    bool HandleRecord(const ConversionArea& area, std::size_t digits) {
        const std::size_t byteCount = area.Byte(0);
        if (byteCount > kMaxByteCount) {
            Show(WithLineNumber(image_texts::kHexLineTooLong, m_lineNumber));
            return false;
        }
        // Digits missing at the end read as zeros, which could pass the checksum; a blank line
        // (no byte count at all) stays the empty record it always was.
        if (byteCount > 0 && digits < 2 * (5 + byteCount)) {
            Show(WithLineNumber(image_texts::kHexRecordCutShort, m_lineNumber));
            return false;
        }
        if (area.Byte(4 + byteCount) != ((256 - area.Sum() % 256) % 256)) {
            Show(WithLineNumber(image_texts::kHexChecksumError, m_lineNumber));
            return false;
        }
        const std::uint32_t address = static_cast<std::uint32_t>(area.Byte(1) << 8 | area.Byte(2));
        switch (area.Byte(3)) {
            case kDataRecord:
                return PlaceData(area, address, byteCount);
            case kEndRecord:
                m_endSeen = true;
                return true;
            case kExtendedSegmentAddress:
                // Tools write segment records for images beyond 64 KiB; ignoring them would put
                // that data over the start of the image.
                m_upperBase = static_cast<std::uint32_t>(area.Byte(4) << 8 | area.Byte(5)) * 16u;
                return true;
            case kExtendedLinearAddress: {
                const std::uint32_t upper =
                    static_cast<std::uint32_t>(area.Byte(4) << 8 | area.Byte(5));
                m_upperBase = upper * 0x10000u + address;
                return true;
            }
            default:
                return true;  // start records carry nothing for the image
        }
    }

    bool PlaceData(const ConversionArea& area, std::uint32_t address, std::size_t byteCount) {
        if (byteCount == 0) {
            return true;
        }
        const std::uint64_t offset = std::uint64_t{m_upperBase} + address;
        if (offset + byteCount > kImageSize) {
            Show(WithLineNumber(image_texts::kHexAddressOutOfRange, m_lineNumber));
            return false;
        }
        CopyShort(m_image.data() + offset, area.Bytes(4), byteCount);
        m_placed += byteCount;
        m_endOffset = std::max(m_endOffset, static_cast<std::size_t>(offset) + byteCount);
        return true;
    }

    void Show(const std::string& text) {
        m_prompts.ShowMessage(kApplicationCaption, text, PromptIcon::kNone);
    }

    ImageBuffer& m_image;
    UserPrompts& m_prompts;
    std::uint32_t m_upperBase = 0;
    int m_lineNumber = 0;
    std::size_t m_placed = 0;
    std::size_t m_endOffset = 0;
    bool m_endSeen = false;
    bool m_unterminatedEnd = false;
    bool m_skipNext = false;
};

}  // namespace

HexLoadResult ReadHexFile(const std::string& path, ImageBuffer& image, std::uint8_t fill,
                          UserPrompts& prompts, FileDigest digest) {
    image.Fill(fill);
    std::FILE* file = OpenReadingStream(path);
    if (file == nullptr) {
        return {};
    }
    // Far more than any image of this buffer takes as text: a larger file is not firmware, and
    // reading it would keep the station busy for nothing.
    if (StreamFileLength(file) > kMaxHexFileBytes) {
        std::fclose(file);
        prompts.ShowMessage(kApplicationCaption, image_texts::kHexFileTooLarge, PromptIcon::kNone);
        return {};
    }
    HexTextReader reader(file, digest);
    HexParser parser(image, prompts);
    Line line;
    bool accepted = true;
    for (;;) {
        const ReadStatus status = reader.ReadLine(line);
        if (status == ReadStatus::kEnd) {
            break;
        }
        if (status == ReadStatus::kError) {
            parser.ShowReadError();
            accepted = false;
            break;
        }
        if (!parser.HandleLine(line)) {
            accepted = false;
            break;
        }
    }
    std::fclose(file);
    if (accepted && parser.CutShort()) {
        parser.ShowCutShort();
        accepted = false;
    }
    if (!accepted) {
        return {};
    }
    HexLoadResult result = parser.Result();
    result.sha256 = reader.Digest();
    return result;
}

std::size_t LoadHexFile(const std::string& path, ImageBuffer& image, std::uint8_t fill,
                        UserPrompts& prompts) {
    return ReadHexFile(path, image, fill, prompts).count;
}

}  // namespace dorvel
