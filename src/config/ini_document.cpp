/*
 * Reads an INI file's raw bytes into lines that remember their byte offsets, and writes one key
 * back without touching any other byte. Parse detects the encoding from a leading byte order mark.
 * It then splits lines through UnitReader, so UTF-8 and UTF-16 are scanned the same way, and
 * stores each line decoded to UTF-8. Locate walks those lines for a section and key, and both Find
 * and WithValue start from its result. WithValue edits a copy of the original bytes, using Encode
 * and LineEnding so that added text matches the file's encoding and line endings.
 */
#include "config/ini_document.h"

#include <cstdint>

#include "config/text_encoding.h"

namespace dorvel {
namespace {

struct EncodingInfo {
    TextEncoding encoding;
    size_t bomLength;
};

// The byte order marks are checked in turn. bomLength tells Parse where the first line starts, so
// the mark never becomes part of the first line's text. Text with no mark is plain UTF-8 with a
// length of zero.
EncodingInfo DetectEncoding(std::string_view bytes) {
    if (bytes.starts_with("\xFF\xFE")) {
        return {TextEncoding::kUtf16Le, 2};
    }
    if (bytes.starts_with("\xFE\xFF")) {
        return {TextEncoding::kUtf16Be, 2};
    }
    if (bytes.starts_with("\xEF\xBB\xBF")) {
        return {TextEncoding::kUtf8Bom, 3};
    }
    return {TextEncoding::kUtf8, 0};
}

bool IsUtf16(TextEncoding encoding) {
    return encoding == TextEncoding::kUtf16Le || encoding == TextEncoding::kUtf16Be;
}

// The file as a sequence of code units (bytes for UTF-8, 16-bit units for UTF-16), which is all
// the line splitter needs: CR and LF are single units in every encoding.
class UnitReader {
public:
    UnitReader(std::string_view bytes, TextEncoding encoding)
        : m_bytes(bytes),
          m_width(IsUtf16(encoding) ? 2 : 1),
          m_bigEndian(encoding == TextEncoding::kUtf16Be) {}

    size_t width() const { return m_width; }
    // True only when a whole unit fits. For example, with 5 bytes and a width of 2, offset 4 needs
    // 6 bytes and fails, so a trailing odd byte is never read.
    bool HasUnit(size_t offset) const { return offset + m_width <= m_bytes.size(); }
    char16_t Unit(size_t offset) const {
        const auto first = static_cast<uint8_t>(m_bytes[offset]);
        if (m_width == 1) {
            return first;
        }
        const auto second = static_cast<uint8_t>(m_bytes[offset + 1]);
        // Bytes 0x41 0x00 give unit 0x0041 in little-endian order and 0x4100 in big-endian order.
        return static_cast<char16_t>(m_bigEndian ? (first << 8) | second : (second << 8) | first);
    }

private:
    std::string_view m_bytes;
    size_t m_width;
    bool m_bigEndian;
};

// UTF-8 text is copied as it is. UTF-16 bytes are gathered in pairs and converted, and a dangling
// odd byte is left out because HasUnit stops before it.
std::string DecodeRange(std::string_view bytes, TextEncoding encoding) {
    if (!IsUtf16(encoding)) {
        return std::string(bytes);
    }
    const UnitReader reader(bytes, encoding);
    std::u16string units;
    for (size_t offset = 0; reader.HasUnit(offset); offset += 2) {
        units += reader.Unit(offset);
    }
    return Utf16ToUtf8(units);
}

// "[name]" gives the name; a line without the closing bracket names the rest of the line.
std::optional<std::string_view> SectionName(std::string_view text) {
    const std::string_view trimmed = TrimBlanks(text);
    if (!trimmed.starts_with('[')) {
        return std::nullopt;
    }
    const std::string_view inner = trimmed.substr(1);
    // If there is no ']', find gives npos and substr keeps the rest of the line. So "[ Main ]" and
    // "[Main" both give "Main".
    return TrimBlanks(inner.substr(0, inner.find(']')));
}

struct KeyValue {
    std::string_view key;
    std::string_view value;
    size_t valueOffset;  // where the value starts in the line text
};

// The split is at the first '='. A line whose trimmed key is empty or starts with ';' is a comment
// that happens to hold '=', so it is not a key.
std::optional<KeyValue> SplitKeyLine(std::string_view text) {
    const size_t equals = text.find('=');
    if (equals == std::string_view::npos) {
        return std::nullopt;
    }
    const std::string_view key = TrimBlanks(text.substr(0, equals));
    if (key.empty() || key.starts_with(';')) {
        return std::nullopt;
    }
    const std::string_view rest = text.substr(equals + 1);
    const std::string_view value = TrimBlanks(rest);
    // The value view points into text, so the pointer difference is its offset. "Key = 5" gives
    // offset 6. An empty value gives the line's length, so a rewrite keeps the blanks after '='.
    const size_t valueOffset = value.empty() ? text.size() : value.data() - text.data();
    return KeyValue{key, value, valueOffset};
}

// A value wholly inside one pair of matching quotes is read without them.
std::string_view StripQuotes(std::string_view value) {
    // "'abc'" gives abc. A value with mismatched quotes, or a lone quote of size 1, is returned
    // unchanged.
    if (value.size() >= 2 && (value.front() == '"' || value.front() == '\'') &&
        value.back() == value.front()) {
        return value.substr(1, value.size() - 2);
    }
    return value;
}

}  // namespace

IniDocument IniDocument::Parse(std::string bytes) {
    IniDocument doc;
    doc.m_bytes = std::move(bytes);
    const EncodingInfo info = DetectEncoding(doc.m_bytes);
    doc.m_encoding = info.encoding;
    const UnitReader reader(doc.m_bytes, doc.m_encoding);
    const size_t width = reader.width();
    // Lines start after the mark, so a line rewrite never overwrites it.
    size_t lineBegin = info.bomLength;
    size_t offset = lineBegin;
    while (reader.HasUnit(offset)) {
        const char16_t unit = reader.Unit(offset);
        if (unit != u'\n' && unit != u'\r') {
            offset += width;
            continue;
        }
        size_t end = offset + width;
        if (unit == u'\r' && reader.HasUnit(end) && reader.Unit(end) == u'\n') {
            end += width;
        }
        const std::string_view content(doc.m_bytes.data() + lineBegin, offset - lineBegin);
        doc.m_lines.push_back({DecodeRange(content, doc.m_encoding), lineBegin, offset, end});
        lineBegin = end;
        offset = end;
    }
    // Text after the last line ending becomes a line with contentEnd equal to end. LineEnding and
    // WithValue treat that equality as "no ending yet".
    if (lineBegin < doc.m_bytes.size()) {
        const std::string_view content(doc.m_bytes.data() + lineBegin,
                                       doc.m_bytes.size() - lineBegin);
        doc.m_lines.push_back({DecodeRange(content, doc.m_encoding), lineBegin, doc.m_bytes.size(),
                               doc.m_bytes.size()});
    }
    return doc;
}

// Lines before the section are skipped. The search stops at the first matching key or at the next
// section header of any name. lastFilledLine starts at the header, so an empty section gets new
// keys right after it.
IniDocument::Location IniDocument::Locate(std::string_view section, std::string_view key) const {
    Location location;
    for (size_t i = 0; i < m_lines.size(); ++i) {
        const std::string_view text = m_lines[i].text;
        if (const auto name = SectionName(text)) {
            if (location.sectionLine) {
                break;  // only the first section of the name counts
            }
            if (EqualsNoCase(*name, section)) {
                location.sectionLine = i;
                location.lastFilledLine = i;
            }
            continue;
        }
        if (!location.sectionLine) {
            continue;
        }
        // Comment lines count as filled, so a key added to the section goes below them.
        if (!TrimBlanks(text).empty()) {
            location.lastFilledLine = i;
        }
        const auto keyValue = SplitKeyLine(text);
        if (keyValue && EqualsNoCase(keyValue->key, key)) {
            location.keyLine = i;
            break;
        }
    }
    return location;
}

std::optional<std::string_view> IniDocument::Find(std::string_view section,
                                                  std::string_view key) const {
    const Location location = Locate(section, key);
    if (!location.keyLine) {
        return std::nullopt;
    }
    // keyLine is set only when SplitKeyLine succeeded on this same text, so the dereference has a
    // value.
    return StripQuotes(SplitKeyLine(m_lines[*location.keyLine].text)->value);
}

// Both UTF-8 forms pass through unchanged, since the mark already sits in the bytes. For UTF-16,
// each unit is written in the file's byte order, so 0x0041 becomes 0x41 0x00 in little-endian
// order.
std::string IniDocument::Encode(std::string_view utf8) const {
    if (!IsUtf16(m_encoding)) {
        return std::string(utf8);
    }
    std::string out;
    for (const char16_t unit : Utf8ToUtf16(utf8)) {
        const auto high = static_cast<char>(unit >> 8);
        const auto low = static_cast<char>(unit & 0xFF);
        out += m_encoding == TextEncoding::kUtf16Be ? high : low;
        out += m_encoding == TextEncoding::kUtf16Be ? low : high;
    }
    return out;
}

// The file's own line ending (the first one in it); CR LF for a file that has none yet, as the
// platform writes INI files.
std::string IniDocument::LineEnding() const {
    for (const Line& line : m_lines) {
        if (line.end > line.contentEnd) {
            // The ending's raw bytes are returned, already encoded, so in a UTF-16 little-endian
            // file a CR LF ending is four bytes.
            return m_bytes.substr(line.contentEnd, line.end - line.contentEnd);
        }
    }
    return Encode("\r\n");
}

std::string IniDocument::WithValue(std::string_view section, std::string_view key,
                                   std::string_view value) const {
    const Location location = Locate(section, key);
    std::string out = m_bytes;
    if (location.keyLine) {
        const Line& line = m_lines[*location.keyLine];
        // The line keeps everything up to the old value: the key, the '=' and the blanks. Only
        // begin to contentEnd is replaced, so "Key = old\r\n" set to new becomes "Key = new\r\n"
        // with its ending kept. Quotes around the old value go with it.
        const std::string prefix = line.text.substr(0, SplitKeyLine(line.text)->valueOffset);
        out.replace(line.begin, line.contentEnd - line.begin, Encode(prefix + std::string(value)));
        return out;
    }
    // A UTF-16 file that ends in half a code unit, which no reader decodes: text is added before
    // it, so that the text stays aligned and can be read back.
    const size_t end =
        IsUtf16(m_encoding) && m_bytes.size() % 2 != 0 ? m_bytes.size() - 1 : m_bytes.size();
    const std::string eol = LineEnding();
    const std::string keyLine = Encode(std::string(key) + "=" + std::string(value));
    if (location.sectionLine) {
        const Line& last = m_lines[location.lastFilledLine];
        const bool hasEnding = last.end > last.contentEnd;
        // The section's last filled line may be the file's final, unterminated line. Then the text
        // is placed at end, which stays before any odd trailing byte.
        const size_t insertAt = last.end == m_bytes.size() ? end : last.end;
        // A terminated line gets "key=value" plus an ending after it. An unterminated one gets an
        // ending first, so "[S]\r\na=1" becomes "[S]\r\na=1\r\nb=2".
        out.insert(insertAt, hasEnding ? keyLine + eol : eol + keyLine);
        return out;
    }
    // An open final line is closed before the new section. An empty file becomes "[S]", the key
    // line and CR LF endings.
    const bool lastLineOpen = !m_lines.empty() && m_lines.back().end == m_lines.back().contentEnd;
    out.insert(end, (lastLineOpen ? eol : std::string()) +
                        Encode("[" + std::string(section) + "]") + eol + keyLine + eol);
    return out;
}

}  // namespace dorvel
