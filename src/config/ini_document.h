#pragma once

#include <cstddef>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

namespace dorvel {

enum class TextEncoding { kUtf8, kUtf8Bom, kUtf16Le, kUtf16Be };

// An INI file as bytes and lines. Every line remembers where its bytes are, so that a change to
// one key rewrites that line alone and leaves every other byte (comments, order, line endings,
// encoding) exactly as it was.
class IniDocument {
public:
    struct Line {
        std::string text;       // decoded to UTF-8, without the line ending
        size_t begin = 0;       // byte offset of the line
        size_t contentEnd = 0;  // byte offset of its line ending
        size_t end = 0;         // byte offset after its line ending
    };

    static IniDocument Parse(std::string bytes);

    TextEncoding encoding() const { return m_encoding; }
    const std::string& bytes() const { return m_bytes; }
    const std::vector<Line>& lines() const { return m_lines; }

    // The first section of that name (letter case ignored) and in it the first key of that name.
    std::optional<std::string_view> Find(std::string_view section, std::string_view key) const;

    // The file's bytes with the key set to the value: the key's line rewritten, or the key added
    // at the end of its section, or the section added at the end of the file.
    std::string WithValue(std::string_view section, std::string_view key,
                          std::string_view value) const;

private:
    struct Location {
        std::optional<size_t> sectionLine;
        std::optional<size_t> keyLine;
        size_t lastFilledLine = 0;  // last non-blank line of the section
    };

    Location Locate(std::string_view section, std::string_view key) const;
    std::string Encode(std::string_view utf8) const;
    std::string LineEnding() const;

    std::string m_bytes;
    TextEncoding m_encoding = TextEncoding::kUtf8;
    std::vector<Line> m_lines;
};

}  // namespace dorvel
