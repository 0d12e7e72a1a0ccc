#include "image/utf16.h"

namespace dorvel {

namespace {

constexpr char32_t kReplacement = 0xFFFD;

// Decodes one UTF-8 sequence at `text[index]`, advancing `index`.
char32_t NextCodePoint(std::string_view text, std::size_t& index) {
    const auto lead = static_cast<unsigned char>(text[index++]);
    if (lead < 0x80) {
        return lead;
    }
    struct Sequence {
        unsigned char mask;
        unsigned char pattern;
        int extra;
        char32_t minimum;
    };
    static constexpr Sequence kSequences[] = {
        {0xE0, 0xC0, 1, 0x80}, {0xF0, 0xE0, 2, 0x800}, {0xF8, 0xF0, 3, 0x10000}};
    const Sequence* sequence = nullptr;
    for (const Sequence& candidate : kSequences) {
        if ((lead & candidate.mask) == candidate.pattern) {
            sequence = &candidate;
            break;
        }
    }
    if (sequence == nullptr) {
        return kReplacement;
    }
    const int extra = sequence->extra;
    char32_t value = lead & static_cast<unsigned char>(~sequence->mask);
    for (int i = 0; i < extra; ++i) {
        if (index >= text.size() || (static_cast<unsigned char>(text[index]) & 0xC0) != 0x80) {
            return kReplacement;
        }
        value = value << 6 | (static_cast<unsigned char>(text[index++]) & 0x3Fu);
    }
    const bool surrogate = value >= 0xD800 && value <= 0xDFFF;
    return value < sequence->minimum || value > 0x10FFFF || surrogate ? kReplacement : value;
}

void AppendUnit(std::vector<std::uint8_t>& out, char32_t unit) {
    out.push_back(static_cast<std::uint8_t>(unit & 0xFF));
    out.push_back(static_cast<std::uint8_t>(unit >> 8 & 0xFF));
}

void AppendUtf8(std::string& out, char32_t value) {
    if (value < 0x80) {
        out.push_back(static_cast<char>(value));
    } else if (value < 0x800) {
        out.push_back(static_cast<char>(0xC0 | value >> 6));
        out.push_back(static_cast<char>(0x80 | (value & 0x3F)));
    } else if (value < 0x10000) {
        out.push_back(static_cast<char>(0xE0 | value >> 12));
        out.push_back(static_cast<char>(0x80 | (value >> 6 & 0x3F)));
        out.push_back(static_cast<char>(0x80 | (value & 0x3F)));
    } else {
        out.push_back(static_cast<char>(0xF0 | value >> 18));
        out.push_back(static_cast<char>(0x80 | (value >> 12 & 0x3F)));
        out.push_back(static_cast<char>(0x80 | (value >> 6 & 0x3F)));
        out.push_back(static_cast<char>(0x80 | (value & 0x3F)));
    }
}

}  // namespace

std::vector<std::uint8_t> EncodeUtf16Le(std::string_view utf8) {
    std::vector<std::uint8_t> out;
    out.reserve(utf8.size() * 2);
    std::size_t index = 0;
    while (index < utf8.size()) {
        const char32_t value = NextCodePoint(utf8, index);
        if (value >= 0x10000) {
            const char32_t offset = value - 0x10000;
            AppendUnit(out, 0xD800 + (offset >> 10));
            AppendUnit(out, 0xDC00 + (offset & 0x3FF));
        } else {
            AppendUnit(out, value);
        }
    }
    return out;
}

std::string DecodeUtf16Le(std::span<const std::uint8_t> bytes) {
    std::vector<char16_t> units;
    for (std::size_t i = 0; i < bytes.size(); i += 2) {
        const auto high = i + 1 < bytes.size() ? bytes[i + 1] : std::uint8_t{0};
        const auto unit = static_cast<char16_t>(bytes[i] | high << 8);
        if (unit == 0) {
            break;
        }
        units.push_back(unit);
    }
    std::string out;
    for (std::size_t i = 0; i < units.size(); ++i) {
        const char16_t unit = units[i];
        if (unit >= 0xD800 && unit <= 0xDBFF && i + 1 < units.size() && units[i + 1] >= 0xDC00 &&
            units[i + 1] <= 0xDFFF) {
            AppendUtf8(out, 0x10000 + ((char32_t{unit} - 0xD800) << 10) + (units[i + 1] - 0xDC00));
            ++i;
        } else if (unit >= 0xD800 && unit <= 0xDFFF) {
            AppendUtf8(out, kReplacement);
        } else {
            AppendUtf8(out, unit);
        }
    }
    return out;
}

}  // namespace dorvel
