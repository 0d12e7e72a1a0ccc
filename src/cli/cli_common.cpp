/*
 * Turns chip names typed on the command line into rows of the chip table, and parses and prints
 * the 16-bit hexadecimal IDs that commands take. When a name is unknown, the error suggests the
 * three known names nearest to it by edit distance. The Status overload of LookUpChip only wraps
 * the string overload, so both give the same message.
 */
#include "cli/cli_common.h"

#include <algorithm>
#include <cstdio>
#include <utility>

#include "hid/hid_slots.h"
#include "isp/chip_table.h"

namespace dorvel::cli {
namespace {

// Levenshtein distance kept in two rows. Each cell is the cheapest of deleting, inserting or
// substituting one character. The rows are swapped after each pass, so `previous` holds the last
// row at the end. For example, "ABC" against "ABD" gives 1, and "" against "ABD" gives 3.
size_t EditDistance(const std::string& a, const std::string& b) {
    std::vector<size_t> previous(b.size() + 1);
    std::vector<size_t> current(b.size() + 1);
    for (size_t j = 0; j <= b.size(); ++j) {
        previous[j] = j;
    }
    for (size_t i = 1; i <= a.size(); ++i) {
        current[0] = i;
        for (size_t j = 1; j <= b.size(); ++j) {
            const size_t substitution = previous[j - 1] + (a[i - 1] == b[j - 1] ? 0 : 1);
            current[j] = std::min({previous[j] + 1, current[j - 1] + 1, substitution});
        }
        std::swap(previous, current);
    }
    return previous[b.size()];
}

// Only the typed name is upper-cased; table names are compared as stored. stable_sort keeps table
// order among equal distances, so ties favour earlier entries. An empty table gives an empty
// string.
std::string ClosestChipNames(const std::string& name) {
    std::vector<std::pair<size_t, std::string>> ranked;
    for (const ChipNameEntry& entry : g_chipNames) {
        std::string upper = name;
        std::transform(upper.begin(), upper.end(), upper.begin(),
                       [](unsigned char c) { return static_cast<char>(std::toupper(c)); });
        ranked.emplace_back(EditDistance(upper, entry.name), entry.name);
    }
    std::stable_sort(ranked.begin(), ranked.end(),
                     [](const auto& x, const auto& y) { return x.first < y.first; });
    std::string text;
    for (size_t i = 0; i < 3 && i < ranked.size(); ++i) {
        text += (i == 0 ? "" : ", ") + ranked[i].second;
    }
    return text;
}

}  // namespace

std::optional<int> LookUpChip(const std::string& name, std::string& error) {
    // A script must not program a chip it did not name: an unknown name is an error here, never
    // the fallback row.
    if (const std::optional<int> row = LookUpChipRow(name.c_str())) {
        return row;
    }
    error = "Unknown chip name \"" + name +
            "\" (names are case-sensitive). Closest: " + ClosestChipNames(name) +
            ". \"dorvel-isp-cli chips\" lists every name.";
    return std::nullopt;
}

std::optional<int> LookUpChip(const std::string& name, Status& error) {
    std::string message;
    const std::optional<int> row = LookUpChip(name, message);
    if (!row) {
        error = Status::BadInput(std::move(message));
    }
    return row;
}

// "0x" is stripped only when something follows it. "0x" on its own stays whole and fails the digit
// check on 'x'. The four-digit limit keeps the value within uint16_t, so stoul cannot overflow.
// For example, "0x1a2B" gives 0x1A2B, while "12345" and "" give nullopt.
std::optional<uint16_t> ParseHexId(const std::string& text) {
    std::string digits = text;
    if (digits.size() > 2 && digits[0] == '0' && (digits[1] == 'x' || digits[1] == 'X')) {
        digits = digits.substr(2);
    }
    if (digits.empty() || digits.size() > 4 ||
        !std::all_of(digits.begin(), digits.end(),
                     [](unsigned char c) { return std::isxdigit(c); })) {
        return std::nullopt;
    }
    return static_cast<uint16_t>(std::stoul(digits, nullptr, 16));
}

// Always four upper-case digits, zero-padded: 0x1A prints as "001A". The 8-byte buffer holds them
// and the terminator.
std::string Hex4(uint16_t value) {
    char text[8];
    std::snprintf(text, sizeof text, "%04X", value);
    return text;
}

}  // namespace dorvel::cli
