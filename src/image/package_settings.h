#pragma once

#include <cstdint>
#include <string>
#include <vector>

#include "image/status.h"

namespace dorvel {

// The settings archive a package carries: a zip whose entries lie under "Settings\" with
// backslash separators, UISettings.ini at "Settings\UISettings.ini".
struct SettingsArchive {
    std::vector<std::uint8_t> bytes;
    Status status = Status::Ok();  // otherwise what the user must fix
};

// Zips a settings folder (the folder that holds UISettings.ini) with every regular file below it
// as "Settings\<relative path>", deflated, in name order, with the files' modification times.
SettingsArchive ZipSettingsFolder(const std::string& folder);

// Takes an existing archive as it is, after checking that it holds "Settings\UISettings.ini".
SettingsArchive ReadSettingsArchive(const std::string& zipPath);

// A folder or a zip file, whichever the path names.
SettingsArchive LoadSettingsForPackage(const std::string& path);

}  // namespace dorvel
