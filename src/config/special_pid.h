#pragma once

#include <cstdint>
#include <string>
#include <vector>

#include "image/user_prompts.h"

namespace dorvel {

// One product of a multi-product package: the IDs it enumerates under and the firmware it gets.
struct SpecialPidEntry {
    std::string vidText;  // as written in the settings
    std::string pidText;
    std::string chipName;
    std::string firmwarePath;  // <settings folder>/FWFiles/<FWName>
    std::string firmwareType;  // "HEX", "KR8" (any letter case) or anything else
    int32_t codeSecurity = 0;
};

// Far more entries than a package holds; a larger "Count" is read up to here.
inline constexpr int32_t kSpecialPidLimit = 1000;

// The entries of sections "SpecialPID0" … in file order. An entry with a code security above 2 (or
// negative) is reported through prompts and left out.
std::vector<SpecialPidEntry> ReadSpecialPidTable(const std::string& settingsFolder,
                                                 const std::string& iniPath, UserPrompts& prompts);

}  // namespace dorvel
