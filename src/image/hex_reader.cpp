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

// A line is read through a 259-character buffer; the conversion area holds 256 digit values,
// which limits a line to 257 characters with its colon and line feed.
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
// over-long line is consumed and flagged.
class HexTextReader {
public:
    explicit HexTextReader(std::FILE* file) : m_file(file) {}

    ReadStatus ReadLine(Line& line) {
        // Only the kept characters are ever read, so the text needs no clearing.
        line.length = 0;
        line.endsWithLineFeed = false;
        line.tooLong = false;
        std::size_t total = 0;
        for (;;) {
            const int c = NextChar();
            if (c == kFailed) {
                return ReadStatus::kError;
            }
            if (c == kEof) {
                return total == 0 ? ReadStatus::kEnd : ReadStatus::kLine;
            }
            ++total;
            if (line.length < line.text.size()) {
                line.text[line.length++] = static_cast<char>(c);
            }
            if (c == '\n') {
                line.endsWithLineFeed = true;
                line.tooLong = total > kMaxLineLength;
                return ReadStatus::kLine;
            }
        }
    }

private:
    static constexpr int kEof = -1;
    static constexpr int kFailed = -2;

    int NextChar() {
        if (m_ended) {
            return kEof;
        }
        int c = RawChar();
        if (c == '\r') {
            const int next = RawChar();
            if (next == '\n') {
                c = '\n';
            } else if (next >= 0) {
                --m_position;  // not part of a CR LF pair: read it again
            } else if (next == kFailed) {
                return kFailed;
            }
        }
        if (c == kEndOfText || c == kEof) {
            m_ended = true;
            return kEof;
        }
        return c;
    }

    // The file is read in large blocks; a firmware file is parsed from memory, not a character at a
    // time from the stream.
    int RawChar() {
        if (m_position == m_filled) {
            m_filled = std::fread(m_buffer.data(), 1, m_buffer.size(), m_file);
            m_position = 0;
            if (m_filled == 0) {
                return std::ferror(m_file) ? kFailed : kEof;
            }
        }
        return static_cast<unsigned char>(m_buffer[m_position++]);
    }

    std::FILE* m_file;
    bool m_ended = false;
    std::vector<char> m_buffer = std::vector<char>(std::size_t{1} << 16);
    std::size_t m_filled = 0;
    std::size_t m_position = 0;
};

std::FILE* OpenRegularFile(const std::string& path) {
    const int fd = OpenForReading(path);
    if (fd < 0) {
        return nullptr;
    }
    std::FILE* file = ::fdopen(fd, "rb");
    if (file == nullptr) {
        ::close(fd);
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

std::uint8_t HexDigitValue(char c) {
    if (c >= '0' && c <= '9') {
        return static_cast<std::uint8_t>(c - '0');
    }
    if (c >= 'A' && c <= 'F') {
        return static_cast<std::uint8_t>(c - 'A' + 10);
    }
    if (c >= 'a' && c <= 'f') {
        return static_cast<std::uint8_t>(c - 'a' + 10);
    }
    return 0;  // not a digit: counts as the cleared value
}

// The digit values of one line: every character after the first (normally the colon) up to and
// including the line feed. Digits the record calls for beyond the line read as 0.
class ConversionArea {
public:
    explicit ConversionArea(std::string_view line) {
        const std::size_t count = std::min(line.size() - 1, kDigitCount);
        for (std::size_t i = 0; i < count; ++i) {
            m_digits[i] = HexDigitValue(line[i + 1]);
        }
    }

    std::uint8_t Byte(std::size_t index) const {
        return static_cast<std::uint8_t>(m_digits[2 * index] << 4 | m_digits[2 * index + 1]);
    }

private:
    std::array<std::uint8_t, kDigitCount> m_digits{};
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
        for (std::size_t i = 0; i < byteCount; ++i) {
            m_image[static_cast<std::size_t>(offset) + i] = area.Byte(4 + i);
        }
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
