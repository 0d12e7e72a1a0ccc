/*
 * Turns the rolling-code section of an INI file into a form of digit groups, and writes an edited
 * Count and Step back. Both strings are fitted to exactly groups × group-width digits, then sliced
 * left to right into groups whose addresses fall from Address + groups − 1 down to Address.
 */
#include "rolling/rolling_code_form.h"

#include <algorithm>
#include <cstdint>
#include <cstdio>
#include <utility>

#include "config/ini_file.h"
#include "config/number_parse.h"
#include "rolling/rolling_code.h"

namespace dorvel {
namespace {

// A length the INI file could hold but no image field could use; beyond it nothing is shown.
constexpr int kMaxShownGroups = 64;

std::string GroupAddress(int64_t address) {
    char label[32];
    // The address is cut to 32 bits and printed with at least four uppercase hex digits.
    std::snprintf(label, sizeof label, "0x%04llX",
                  static_cast<unsigned long long>(address) & 0xFFFFFFFFull);
    return label;
}

}  // namespace

std::string FitDigits(const std::string& text, int width) {
    const auto size = static_cast<int>(text.size());
    // Longer text keeps its tail: "12345" at width 4 gives "2345", and "AB" gives "00AB".
    if (size >= width) {
        return text.substr(static_cast<size_t>(size - width));
    }
    return std::string(static_cast<size_t>(width - size), '0') + text;
}

RollingForm ReadRollingForm(const std::string& iniPath, int familyType) {
    const IniFile ini = IniFile::Load(iniPath);
    RollingForm form;
    form.addressText = ini.GetString(kRollingSection, "Address");
    // An Address that does not parse labels the groups from 0.
    const int64_t address = ParseHexAwareInt64(form.addressText).value_or(0);
    form.bytes = familyType == 2;
    form.groupDigits = familyType == 1 ? 8 : form.bytes ? 2 : 4;
    form.length = ini.GetInt(kRollingSection, form.bytes ? "Byte_Length" : "Word_Length");
    // Take Address 0x4000, two words of 4 digits and Count "12345678": the groups are 0x4001
    // "1234" and 0x4000 "5678".
    const int groups = std::clamp(form.length, 0, kMaxShownGroups);
    const int digits = form.groupDigits * groups;
    const std::string count = FitDigits(ini.GetString(kRollingSection, "Count"), digits);
    const std::string step = FitDigits(ini.GetString(kRollingSection, "Step"), digits);
    const auto width = static_cast<size_t>(form.groupDigits);
    for (int g = 0; g < groups; ++g) {
        const auto at = static_cast<size_t>(g) * width;
        // The most significant group is at the highest address.
        form.groups.push_back(RollingFormGroup{GroupAddress(address + (groups - 1 - g)),
                                               count.substr(at, width), step.substr(at, width)});
    }
    return form;
}

std::string JoinRollingGroups(const std::vector<std::string>& groups, int groupDigits) {
    std::string joined;
    for (const std::string& group : groups) {
        joined += FitDigits(group, groupDigits);
    }
    return joined;
}

ConfigResult WriteRollingForm(const std::string& iniPath, const std::string& value,
                              const std::string& step) {
    for (const auto& [key, text] : {std::pair{"Count", value}, std::pair{"Step", step}}) {
        ConfigResult written = WriteIniString(iniPath, kRollingSection, key, text);
        // Stops at the first failed write, so a failed Count leaves Step unwritten and a failed
        // Step leaves the new Count in place.
        if (!written) {
            return written;
        }
    }
    return ConfigResult::Ok();
}

}  // namespace dorvel
