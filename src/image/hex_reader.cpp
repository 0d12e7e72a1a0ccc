#include "image/hex_reader.h"

#include <unistd.h>

#include <algorithm>
#include <array>
#include <cctype>
#include <cstdio>
#include <cstring>
#include <string_view>
#include <vector>

#include "image/image_texts.h"
#include "image/posix_file.h"

namespace dorvel {

namespace {

// A line is read into 259 characters; the conversion area holds 256 digit values, which limits a
// line to 257 characters with its colon and line feed.
constexpr std::size_t kMaxLineLength = 257;
constexpr std::size_t kDigitCount = 256;
constexpr std::uint8_t kEndOfText = 0x1A;  // text-mode end-of-file marker of older tools
constexpr std::string_view kSkipLine = ":020000041FFFDC\n";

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
    std::array<char, kMaxLineLength + 1> text{};
    std::size_t length = 0;  // characters kept, at most kMaxLineLength + 1
    bool endsWithLineFeed = false;
    bool tooLong = false;  // longer than kMaxLineLength with its line feed

    std::string_view View() const { return {text.data(), length}; }
};

enum class ReadStatus { kLine, kEnd, kError };

// Reads lines as the file's text mode delivers them: CR LF arrives as one line feed and the
// end-of-text marker ends the file. Only the first characters of a line are kept; the rest of an
// over-long line is consumed and flagged. The file is read in large blocks and split at line
// feeds with memchr, so a firmware file costs a few instructions a line, not a few a character.
class HexTextReader {
public:
    explicit HexTextReader(std::FILE* file) : m_file(file) {}

    ReadStatus ReadLine(Line& line) {
        // Only the kept characters are ever read, so the text needs no clearing.
        line.length = 0;
        line.endsWithLineFeed = false;
        line.tooLong = false;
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

private:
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
        if (m_filled == 0) {
            if (std::ferror(m_file)) {
                return false;
            }
            m_ended = true;
        }
        return true;
    }

    std::FILE* m_file;
    bool m_ended = false;
    std::vector<char> m_buffer = std::vector<char>(std::size_t{1} << 16);
    std::size_t m_filled = 0;
    std::size_t m_position = 0;
};

std::FILE* OpenRegularFile(const std::string& path) {
    UniqueFd fd = OpenForReading(path);
    if (!fd.IsOpen()) {
        return nullptr;
    }
    std::FILE* file = ::fdopen(fd.get(), "rb");
    if (file != nullptr) {
        (void)fd.Release();  // the stream closes it
    }
    return file;
}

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
// read as 0.
class ConversionArea {
public:
    explicit ConversionArea(std::string_view line) {
        const std::size_t digits = std::min(line.size() - 1, kDigitCount);
        const auto value = [&line](std::size_t digit) {
            return kDigitValues[static_cast<unsigned char>(line[digit + 1])];
        };
        std::size_t i = 0;
        for (; 2 * i + 1 < digits; ++i) {
            m_bytes[i] = static_cast<std::uint8_t>(value(2 * i) << 4 | value(2 * i + 1));
        }
        if (2 * i < digits) {
            m_bytes[i] = static_cast<std::uint8_t>(value(2 * i) << 4);
            ++i;
        }
        std::fill(m_bytes.begin() + static_cast<std::ptrdiff_t>(i), m_bytes.end(), 0);
    }

    std::uint8_t Byte(std::size_t index) const { return m_bytes[index]; }
    const std::uint8_t* Bytes(std::size_t index) const { return m_bytes.data() + index; }

private:
    std::array<std::uint8_t, kDigitCount / 2> m_bytes;  // every element set by the constructor
};

// Byte count, address, type, N data bytes and the checksum must lie in the conversion area.
constexpr std::size_t kMaxByteCount = kDigitCount / 2 - 5;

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
        if (IsSkipLine(line.View())) {
            m_skipNext = true;
            return true;
        }
        if (!line.endsWithLineFeed) {
            return true;
        }
        ++m_lineNumber;
        if (line.tooLong) {
            Show(WithLineNumber(image_texts::kHexLineTooLong, m_lineNumber));
            return false;
        }
        return HandleRecord(ConversionArea(line.View()));
    }

    void ShowReadError() { Show(WithLineNumber(image_texts::kHexReadError, m_lineNumber + 1)); }

    HexLoadResult Result() const {
        return m_placed == 0 ? HexLoadResult{} : HexLoadResult{m_placed, m_endOffset};
    }

private:
    bool HandleRecord(const ConversionArea& area) {
        const std::size_t byteCount = area.Byte(0);
        if (byteCount > kMaxByteCount) {
            Show(WithLineNumber(image_texts::kHexLineTooLong, m_lineNumber));
            return false;
        }
        unsigned sum = 0;
        for (std::size_t i = 0; i < 4 + byteCount; ++i) {
            sum += area.Byte(i);
        }
        if (area.Byte(4 + byteCount) != ((256 - sum % 256) % 256)) {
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
        std::memcpy(m_image.data() + offset, area.Bytes(4), byteCount);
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
    bool m_skipNext = false;
};

}  // namespace

HexLoadResult ReadHexFile(const std::string& path, ImageBuffer& image, std::uint8_t fill,
                          UserPrompts& prompts) {
    image.Fill(fill);
    std::FILE* file = OpenRegularFile(path);
    if (file == nullptr) {
        return {};
    }
    HexTextReader reader(file);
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
    return accepted ? parser.Result() : HexLoadResult{};
}

std::size_t LoadHexFile(const std::string& path, ImageBuffer& image, std::uint8_t fill,
                        UserPrompts& prompts) {
    return ReadHexFile(path, image, fill, prompts).count;
}

}  // namespace dorvel
