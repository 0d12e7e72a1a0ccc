#pragma once

#include <string>
#include <vector>

namespace dorvel::cli {

// What the window would have to make up for in the settings at `settingsPath` (a folder or a
// zip): missing texts and layout keys, missing or unusable pictures, and the special-PID list's
// own complaints. The settings are unpacked and read exactly as the window reads them, in a
// private scratch folder that is removed afterwards. Empty when nothing is missing, and when the
// settings cannot be read at all (pack refuses those itself).
std::vector<std::string> SettingsWarnings(const std::string& settingsPath);

}  // namespace dorvel::cli
