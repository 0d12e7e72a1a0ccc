#pragma once

#include <string>
#include <vector>

namespace dorvel::cli {

// What the window would have to make up for in the settings at `settingsPath` (a folder or a
// zip): missing texts and layout keys, missing or unusable pictures, and the special-PID list's
// own complaints. The settings are unpacked and read exactly as the window reads them, in a
// private scratch folder that is removed afterwards. Empty when nothing is missing, and when the
// settings cannot be read at all (pack refuses those itself).
// `refusal` is set, and nothing more is looked at, when the window would refuse the settings
// altogether (an archive that does not unpack: a damaged entry, a name leading outside): a
// package made with them would never start.
std::vector<std::string> SettingsWarnings(const std::string& settingsPath, std::string& refusal);

}  // namespace dorvel::cli
