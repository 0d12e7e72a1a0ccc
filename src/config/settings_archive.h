#pragma once

#include <cstdint>
#include <optional>
#include <span>
#include <string>

#include "config/config_result.h"
#include "config/ui_settings.h"
#include "image/user_prompts.h"

namespace dorvel {

// Resource of the package that holds the zipped settings folder.
inline constexpr int kSettingsArchiveResource = 4011;

struct SettingsPaths {
    std::string zipCopy;       // <temp>/SettingFiles.zip, kept after unpacking
    std::string unpackFolder;  // <temp>/SettingFiles, deleted when the window closes
};

SettingsPaths SettingsPathsFor(const std::string& tempFolder);

struct SettingsExtraction {
    // Why the settings were not read (no archive, copy not written, an entry refused …).
    ConfigResult result = ConfigResult::Ok();
    std::optional<UiSettings> settings;  // read only when every entry unpacked
};

// The package's settings archive (none: the package has no resource 4011): written to the
// temporary folder, the previous unpack folder removed, every entry unpacked, then
// UISettings.ini and its special-PID list read. tempFolder is the private per-user folder.
SettingsExtraction ExtractSettings(std::optional<std::span<const uint8_t>> archive,
                                   const std::string& tempFolder, UserPrompts& prompts);

// Removes the unpack folder; false when there was none.
bool CleanUpSettings(const std::string& tempFolder);

}  // namespace dorvel
